// placeholder
#include <QtTest/QtTest>
class TestSystemE2e : public QObject {
    Q_OBJECT
};
QTEST_MAIN(TestSystemE2e)
#include "tst_system_e2e.moc"
