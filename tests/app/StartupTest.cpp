// The real program, started as the user starts it, on the offscreen platform. Its
// start-up probe writes what start-up made and stands in for the user.
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace {

struct Run {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

Run runProgram(const QString &probe)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("BREVATO_STARTUP_PROBE"), probe);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(BREVATO_PROGRAM), {});
    Run run;
    // A generous limit: the program ends by itself, in well under a second when the
    // machine is quiet.
    if (!program.waitForFinished(180000)) {
        program.kill();
        program.waitForFinished();
    }
    run.status = program.exitStatus();
    run.exitCode = program.exitCode();
    run.lines = QString::fromUtf8(program.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(program.readAllStandardError());
    return run;
}

}

class StartupTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fiveWindowsThenTheInstructionAndClosingTheMainWindowEnds()
    {
        const Run run = runProgram(QStringLiteral("report"));
        QVERIFY2(run.status == QProcess::NormalExit, qPrintable(run.errors));
        QCOMPARE(run.exitCode, 0);

        const QString folder = QFileInfo(QStringLiteral(BREVATO_PROGRAM)).canonicalPath();
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/Regthlp.hlp")));
        const QStringList expected{
            "title: Brevato V3 Registration Form",
            "help file: " + folder + "/Regthlp.hlp>general",
            "window: MainForm | Brevato V3 Registration Form | visible",
            "window: PrnFrm | Print Preview | hidden",
            "window: EmailForm | Send by E-mail | hidden",
            "window: InstructionForm | Instruction | hidden",
            "window: sentMsgForm | Message | hidden",
            "modal: InstructionForm | Instruction",
            "closing: MainForm",
        };
        QCOMPARE(run.lines, expected);
    }

    void anExceptionAtStartUpShowsTheErrorBoxAndEndsWithZero()
    {
        const Run run = runProgram(QStringLiteral("throw:The printer driver could not be loaded."));
        QVERIFY2(run.status == QProcess::NormalExit, qPrintable(run.errors));
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.lines.contains(
                     "box: critical | Brevato V3 Registration Form | The printer driver could not be loaded."),
                 qPrintable(run.lines.join('\n')));
        QVERIFY(run.lines.filter(QStringLiteral("modal:")).isEmpty()); // no window was shown
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "StartupTest.moc"
