// The program, started as the user starts it, on the offscreen platform. The test's copy
// of it has a start-up probe built in, which writes what start-up made and stands in for
// the user; the shipped program has none.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

namespace {

struct Run {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

Run runProgram(const QString &path, const QProcessEnvironment &environment)
{
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(path, {});
    Run run;
    // A generous limit: the program ends by itself, in well under a second when the
    // machine is quiet.
    if (!program.waitForFinished(180000)) {
        program.kill();
        program.waitForFinished();
    }
    run.status = program.exitStatus();
    run.exitCode = program.exitCode();
    // Windows ends the program's lines with CR LF.
    run.lines = QString::fromUtf8(program.readAllStandardOutput())
                    .split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(program.readAllStandardError());
    return run;
}

Run runProgram(const QString &probe)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("BREVATO_STARTUP_PROBE"), probe);
    return runProgram(QStringLiteral(BREVATO_PROGRAM), environment);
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

    void withoutADisplayItSaysSoAndEndsWithOne()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows always has a display");
#endif
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(variable));
        const Run run = runProgram(QStringLiteral(BREVATO_SHIPPED_PROGRAM), environment);
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.lines, QStringList());
        QCOMPARE(run.errors,
                 QStringLiteral("The registration form needs a display, and none is available.\n"
                                "Run it in a virtual display instead:  xvfb-run -a brevato-registration\n"));
    }

    // The probe can make start-up throw; the shipped program must not even know its name.
    void theShippedProgramHasNoProbe()
    {
        QFile shipped(QStringLiteral(BREVATO_SHIPPED_PROGRAM));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        const QByteArray bytes = shipped.readAll();
        QVERIFY(bytes.size() > 0);
        QVERIFY(!bytes.contains("BREVATO_STARTUP_PROBE"));
        QFile probed(QStringLiteral(BREVATO_PROGRAM));
        QVERIFY(probed.open(QIODevice::ReadOnly));
        QVERIFY(probed.readAll().contains("BREVATO_STARTUP_PROBE")); // the search can find it
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "StartupTest.moc"
