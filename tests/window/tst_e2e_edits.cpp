// Changes the processor has not confirmed, against the simulated processor over USB and the
// network by counted ticks: marked while on their way, unmarked by the answer, named on the
// status line when the link dies first.

#include "sim/fakehid/fakehidcontrol.h"
#include "sim/simfaults.h"
#include "window/panelbuilder.h"
#include "windowtestsupport.h"

namespace {

class CEditRun : public CSimRun {
public:
    explicit CEditRun(int nLink) : CSimRun(nLink) {}
    // The processor still takes requests but its answers are lost.
    void LoseReplies() {
        CSimFaults f;
        f.nDropEvery = 1;
        if (m_nLink == LINK_USB_HID)
            FakeHid::SetFaults(f);
        else
            m_Sim.Tcp()->SetFaults(f);
    }
    // The processor answers again, and can be reached again after DropLink.
    void Restore() {
        if (m_nLink == LINK_USB_HID) {
            FakeHid::SetFaults({});
            FakeHid::SetPlugged(true);
            return;
        }
        m_Sim.Tcp()->SetFaults({});
        const quint16 port = static_cast<quint16>(gNetTcpPort);
        QVERIFY(m_Sim.Tcp()->Listen(QHostAddress(QHostAddress::LocalHost), port));
    }
    CTickedLink& Link() { return m_Link; }
};

bool Marked(ProgramUnderTest& t, int nEdit) {
    return t.Edit(nEdit)->GetBkColor() == LevelFieldBackground(true) &&
           t.Edit(nEdit)->accessibleDescription() == gText[TEXT_A11Y_UNCONFIRMED];
}
bool Unmarked(ProgramUnderTest& t, int nEdit) {
    return t.Edit(nEdit)->GetBkColor() == LevelFieldBackground(false) &&
           t.Edit(nEdit)->accessibleDescription().isEmpty();
}

}   // namespace

class TestE2eEdits : public QObject {
    Q_OBJECT

private slots:
    void unconfirmedChangesAtALoss_data() { CSimRun::AddLinkRows(); }
    void unconfirmedChangesAtALoss() {
        QFETCH(int, link);
        CEditRun run(link);
        run.Sim().SetChannel(0, {2, 3, 7});
        run.Sim().SetChannel(1, {5, 4, 9});
        QVERIFY(run.Connect());
        ProgramUnderTest& t = run.T();
        const BlockControlIds ch1Afc = kBlockControlIds[0][BLOCK_AFC];
        const BlockControlIds ch1Aeq = kBlockControlIds[0][BLOCK_AEQ];
        const BlockControlIds ch2Anr = kBlockControlIds[1][BLOCK_ANR];
        for (const auto& channel : kBlockControlIds)
            for (const BlockControlIds& block : channel)
                QVERIFY(Unmarked(t, block.edit));

        // Marked from the moment it is typed until the processor answers its write.
        t.Type(ch1Afc.edit, "4");
        QVERIFY(Marked(t, ch1Afc.edit));
        QVERIFY(run.TickUntil([&] { return run.Sim().Channel(0).wAfc == 4; }));
        QVERIFY(WaitUntil([&] { return Unmarked(t, ch1Afc.edit); }, 2000));

        // Two more changes; the first write goes out and its answer is lost, then the link dies.
        t.Type(ch1Aeq.edit, "1");
        t.Button(ch2Anr.bypass)->click();
        QVERIFY(Marked(t, ch1Aeq.edit) && Marked(t, ch2Anr.edit));
        QCOMPARE(t.Button(ch2Anr.bypass)->accessibleDescription(), gText[TEXT_A11Y_UNCONFIRMED]);
        run.LoseReplies();
        QVERIFY(run.TickUntil([&] { return run.Sim().Channel(0).wAeq == 1; }));
        run.DropLink();
        QVERIFY(WaitUntil([&] { return !run.Link().Controller().IsLinkOpen(); }, 3000));
        Pump(20);

        QVERIFY(Marked(t, ch1Aeq.edit) && Marked(t, ch2Anr.edit));
        QVERIFY(Unmarked(t, ch1Afc.edit));
        const QString status = t.dlg->StatusText();
        QVERIFY2(status.startsWith(gText[TEXT_CONNECTION_LOST]), qPrintable(status));
        QVERIFY2(status.endsWith(gText[TEXT_EDITS_NOT_CONFIRMED].arg("CH1 AEQ 1, CH2 ANR bypass on")),
                 qPrintable(status));
        QVERIFY2(!status.contains(gText[TEXT_PANEL_LAST_VALUES]), qPrintable(status));
        // In the other language too.
        t.dlg->ToggleLanguage();
        QVERIFY2(t.dlg->StatusText().endsWith("CH1 AEQ 1、CH2 ANR 直通开可能没有送达处理器。"),
                 qPrintable(t.dlg->StatusText()));
        QCOMPARE(t.Edit(ch2Anr.edit)->accessibleDescription(), QString("处理器尚未确认"));
        t.dlg->ToggleLanguage();

        // Connected again, the panel shows the processor's values: nothing is marked or named.
        run.Restore();
        QVERIFY(run.Connect());
        for (const auto& channel : kBlockControlIds)
            for (const BlockControlIds& block : channel)
                QVERIFY(Unmarked(t, block.edit));
        QVERIFY2(!t.dlg->StatusText().contains(gText[TEXT_EDITS_NOT_CONFIRMED].arg("")),
                 qPrintable(t.dlg->StatusText()));
    }
};

QTEST_MAIN(TestE2eEdits)
#include "tst_e2e_edits.moc"
