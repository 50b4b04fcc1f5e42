#include "command_line.h"
#include "folders.h"
#include "test_main.h"

#include <QProcess>
#include <QTemporaryDir>

using tirvel::CommandLine;
using tirvel::parseCommandLine;

Q_DECLARE_METATYPE(CommandLine::Action)

class TestCommandLine : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_runtime;

    QString program() const { return QStringLiteral("/opt/tirvel"); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid() && m_runtime.isValid());
        QVERIFY(QFile::setPermissions(
            m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        // The program it runs keeps its settings there, never in the user's own.
        qputenv("XDG_CONFIG_HOME", m_runtime.path().toLocal8Bit());
        qunsetenv("TIRVEL_MQTT_PASSWORD");
        QVERIFY(QFile(m_dir.filePath("file")).open(QIODevice::WriteOnly));
        // Passwords: one written on Windows, one others can read, and one past 1 kB.
        const auto write = [this](const char *name, const QByteArray &bytes,
                               QFileDevice::Permissions others = {}) {
            QFile file(m_dir.filePath(name));
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
                && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | others);
        };
        QVERIFY(write("password", "secret\r\nsecond line\n"));
        QVERIFY(write("open-password", "secret\n", QFileDevice::ReadOther));
        QVERIFY(write("long-password", QByteArray(1025, 'x')));
        QImage mask(32, 24, QImage::Format_Mono);
        mask.fill(1);
        QVERIFY(mask.save(m_dir.filePath("mask.png")));
    }

    void options_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<CommandLine::Action>("action");
        QTest::addColumn<bool>("framesFromCamera");
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QString>("directory"); // "<program>", "<runtime>" or "<dir>"

        using A = CommandLine::Action;
        QTest::newRow("nothing") << QStringList {} << A::Run << false << ""
                                 << "<program>";
        QTest::newRow("frames from camera")
            << QStringList {"--frames-from-camera"} << A::Run << true << ""
            << "<runtime>";
        QTest::newRow("frames into a chosen directory")
            << QStringList {"--frames-from-camera", "--directory", "<dir>"} << A::Run << true << ""
            << "<dir>";
        QTest::newRow("reading from a chosen directory")
            << QStringList {"--directory=<dir>"} << A::Run << false << ""
            << "<dir>";
        QTest::newRow("camera") << QStringList {"--camera", "Logi"} << A::Run << false << "Logi"
                                << "<program>";
        QTest::newRow("the test scene writes its frames")
            << QStringList {"--camera=test-scene"} << A::Run << true << "test-scene"
            << "<runtime>";
        QTest::newRow("list") << QStringList {"--list-cameras"} << A::ListCameras << false << ""
                              << "";
        QTest::newRow("help") << QStringList {"--help"} << A::ShowHelp << false << ""
                              << "";
        QTest::newRow("version") << QStringList {"--version"} << A::ShowVersion << false << ""
                                 << "";
        QTest::newRow("unknown option") << QStringList {"--fast"} << A::Fail << false << ""
                                        << "";
        QTest::newRow("Qt's own -platform")
            << QStringList {"-platform", "xcb"} << A::Fail << false << ""
            << "";
        QTest::newRow("missing value") << QStringList {"--directory"} << A::Fail << false << ""
                                       << "";
        QTest::newRow("empty camera name") << QStringList {"--camera="} << A::Fail << false << ""
                                           << "";
        QTest::newRow("sensitivity at most")
            << QStringList {"--sensitivity=100"} << A::Run << false << ""
            << "<program>";
        for (const char *sensitivity : {"101", "-1", "half"})
            QTest::newRow(sensitivity)
                << QStringList {"--sensitivity", sensitivity} << A::Fail << false << ""
                << "";
        QTest::newRow("a rule by name")
            << QStringList {"--detection=steady"} << A::Run << false << ""
            << "<program>";
        QTest::newRow("an unknown rule")
            << QStringList {"--detection=strict"} << A::Fail << false << ""
            << "";
        // The scene rule learns from pictures in memory, which only Tirvel's own camera gives; a
        // mask that cannot be read would leave the whole picture watched.
        for (const QStringList &scene : {QStringList {"--detection=scene"},
                 QStringList {"--frames-from-camera", "--mask", "<dir>/none.png"}})
            QTest::addRow("scene: %s", qPrintable(scene.join(' ')))
                << scene << A::Fail << false << ""
                << "";
        QTest::newRow("a mask for the own camera") << QStringList {"--frames-from-camera",
            "--directory", "<dir>", "--mask", "<dir>/mask.png", "--detection", "scene"}
                                                   << A::Run << true << ""
                                                   << "<dir>";
        QTest::newRow("directory missing")
            << QStringList {"--directory", "<dir>/nowhere"} << A::Fail << false << ""
            << "";
        QTest::newRow("directory is a file")
            << QStringList {"--directory", "<dir>/file"} << A::Fail << false << ""
            << "";
        QTest::newRow("stray argument") << QStringList {"6.bmp"} << A::Fail << false << ""
                                        << "";
        for (const QStringList &watch :
            {QStringList {"--event-gap", "0"}, QStringList {"--event-gap", "3601"},
                QStringList {"--keep-events", "-1"}, QStringList {"--keep-megabytes", "0"},
                QStringList {"--on-event", "no-such-program --now"},
                QStringList {"--on-event", "\"\""},
                QStringList {"--watch", "--events", "<dir>/file"}})
            QTest::addRow("watching: %s", qPrintable(watch.join(' ')))
                << watch << A::Fail << false << ""
                << "";
        for (const QStringList &broker :
            {QStringList {"--mqtt", "broker.home"}, QStringList {"--mqtt", "http://broker.home"},
                QStringList {"--mqtt", "mqtt://broker.home:65536"},
                QStringList {"--mqtt", "mqtt://broker.home:0"},
                QStringList {"--mqtt", "mqtt://me:secret@broker.home"},
                QStringList {"--mqtt", "mqtts://broker.home", "--mqtt-ca", "<dir>/none.pem"},
                QStringList {"--mqtt", "mqtt://broker.home", "--mqtt-password-file", "<dir>/none"},
                QStringList {"--mqtt", "mqtt://broker.home", "--mqtt-id", "living room"},
                QStringList {"--mqtt", "mqtt://ho st"},
                QStringList {"--mqtt", "mqtt://broker.home:"},
                QStringList {"--mqtt", "mqtt://broker.home", "--mqtt-id", QString(65, 'a')},
                QStringList {"--mqtt", "mqtt://broker.home", "--mqtt-discovery", "/"},
                QStringList {"--mqtt", "mqtt://broker.home", "--mqtt-discovery", "home//assistant"},
                QStringList {
                    "--mqtt", "mqtt://broker.home", "--mqtt-password-file", "<dir>/password"},
                QStringList {"--mqtt", "mqtt://me@broker.home", "--mqtt-password-file",
                    "<dir>/open-password"},
                QStringList {"--mqtt", "mqtt://me@broker.home", "--mqtt-password-file",
                    "<dir>/long-password"},
                QStringList {
                    "--mqtt", "mqtt://me@broker.home", "--mqtt-password-file", "/dev/zero"}})
            QTest::addRow("broker: %s", qPrintable(broker.join(' ')))
                << broker << A::Fail << false << ""
                << "";
        QTest::newRow("a broker over TLS, a name and a password")
            << QStringList {"--mqtt", "mqtts://me@[::1]:8884/", "--mqtt-id", QString(63, 'h') + "2",
                   "--mqtt-discovery", "none", "--mqtt-password-file", "<dir>/password"}
            << A::Run << false << ""
            << "<program>";
        QTest::newRow("watching, into a new event folder") << QStringList {"--watch", "--events",
            "<dir>/events", "--event-gap", "3600", "--keep-events", "1", "--keep-megabytes", "5",
            "--on-event", "\"/bin/echo\" \"a b\""} << A::Run
                                                           << false << ""
                                                           << "<program>";
    }

    void options()
    {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLine::Action, action);
        QFETCH(QString, directory);

        QStringList full {program()};
        for (const QString &argument : arguments)
            full << QString(argument).replace("<dir>", m_dir.path());
        CommandLine parsed = parseCommandLine(full, QStringLiteral("/opt"));
        if (parsed.action == CommandLine::Action::Run) {
            if (const auto problem = tirvel::prepareFolders(parsed)) {
                parsed.action = CommandLine::Action::Fail;
                parsed.message = *problem;
            }
        }

        QCOMPARE(parsed.action, action);
        if (action == CommandLine::Action::Fail) {
            QVERIFY(!parsed.message.isEmpty());
            QVERIFY2(!parsed.message.trimmed().contains('\n'), qPrintable(parsed.message));
            return;
        }
        if (action != CommandLine::Action::Run)
            return;
        QTEST(parsed.framesFromCamera, "framesFromCamera");
        QCOMPARE(!parsed.mask.isNull(), arguments.contains("--mask"));
        QTEST(parsed.cameraName, "camera");
        const QString expected = QString(directory)
                                     .replace("<program>", "/opt")
                                     .replace("<runtime>", m_runtime.filePath("tirvel"))
                                     .replace("<dir>", m_dir.path());
        QCOMPARE(parsed.frameDirectory, expected);
        QVERIFY(QFileInfo(parsed.frameDirectory).isDir() || directory == "<program>");
        if (parsed.mqtt) {
            QCOMPARE(parsed.mqtt->host, "::1");
            QCOMPARE(parsed.mqtt->port, 8884);
            QCOMPARE(parsed.mqtt->user, "me");
            QVERIFY(parsed.mqtt->tls);
            QCOMPARE(parsed.mqttName, QString(63, 'h') + "2");
            QCOMPARE(parsed.mqttDiscoveryPrefix, QString());
            QCOMPARE(parsed.mqttPassword, "secret");
        }
        if (parsed.watch) {
            QCOMPARE(parsed.eventCommand, (QStringList {"/bin/echo", "a b"}));
            QCOMPARE(QFileInfo(parsed.eventFolder).permissions() & 0x0077, 0);
        }
    }

    // The real program, as from a terminal without a display.
    void withoutDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("error");

        QTest::newRow("help") << QStringList {"--help"} << 0 << "--frames-from-camera"
                              << "";
        QTest::newRow("version") << QStringList {"--version"} << 0 << "Tirvel 0.1"
                                 << "";
        QTest::newRow("list") << QStringList {"--list-cameras"} << 0 << "test-scene"
                              << "";
        QTest::newRow("unknown option") << QStringList {"--fast"} << 2 << ""
                                        << "tirvel: Unknown option 'fast'.\n";
        // It would offer Qt's own options, which are not taken.
        QTest::newRow("help with Qt's options") << QStringList {"--help-all"} << 2 << ""
                                                << "tirvel: Unknown option 'help-all'.\n";
    }

    void withoutDisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, output);
        QFETCH(QString, error);

        QProcess tirvel;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(name));
        tirvel.setProcessEnvironment(environment);
        tirvel.start(QStringLiteral(TIRVEL_PATH), arguments);
        QVERIFY(tirvel.waitForFinished(20000));
        QTEST(tirvel.exitCode(), "exitCode");
        QVERIFY2(
            QString::fromUtf8(tirvel.readAllStandardOutput()).contains(output), qPrintable(output));
        QCOMPARE(QString::fromUtf8(tirvel.readAllStandardError()), error);
    }
};

TIRVEL_TEST_MAIN(TestCommandLine)
#include "tst_command_line.moc"
