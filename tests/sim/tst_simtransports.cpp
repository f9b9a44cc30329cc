#include <QtTest>
class TstSimTransports : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TstSimTransports)
#include "tst_simtransports.moc"
