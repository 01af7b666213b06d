/*
 * Applies and removes a folder's icon and checks, through the gio command line tool, that the
 * custom-icon mark follows and that an earlier mark comes back. BusPrivado redirects the process
 * environment to a bus and data folder of its own, and child processes inherit it, so it must
 * exist before the first gio call and outlive the last one. The helpers write and read the mark
 * without the functions under test. Where the bus or the metadata service cannot be had, the test
 * is skipped, not failed.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "utils/windows.h"

namespace fs = std::filesystem;

namespace {

// A session bus of the test's own, with the GIO metadata service activated on
// it and its store in a private data folder: the folder mark is seen working
// without touching the desktop of whoever runs the tests.
class BusPrivado {
  public:
    // Each failed step returns early with listo_ still false; only the last line sets it. The
    // folders and variables have to be ready before the daemon starts, because a child takes its
    // environment at that moment and hands it on to the services it launches.
    BusPrivado() {
        if (!tmp_.isValid()) {
            return;
        }
        const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (dbus.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty()) {
            motivo_ = "dbus-daemon or gio is not installed";
            return;
        }
        const QString base = tmp_.path();
        fs::create_directories((base + "/datos").toStdString());
        fs::create_directories((base + "/run").toStdString());
        // The XDG rules ask for a runtime folder that only its owner can enter.
        fs::permissions((base + "/run").toStdString(), fs::perms::owner_all);
        for (const char* nombre :
             {"DBUS_SESSION_BUS_ADDRESS", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            // Saved before being overwritten. A variable that was not set is kept as a null value,
            // which tells the destructor to unset it again instead of leaving it empty.
            guardadas_.emplace_back(nombre, qgetenv(nombre));
        }
        qputenv("XDG_DATA_HOME", (base + "/datos").toUtf8());
        qputenv("XDG_RUNTIME_DIR", (base + "/run").toUtf8());

        daemon_.setProcessChannelMode(QProcess::SeparateChannels);
        // Without forking, the daemon stays a direct child that the destructor can stop. It prints
        // its address on standard output, and separate channels keep its error messages out of
        // that line.
        daemon_.start(dbus, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000)) {
            motivo_ = "the private session bus did not start";
            return;
        }
        const QByteArray direccion = daemon_.readLine().trimmed();
        if (direccion.isEmpty()) {
            motivo_ = "the private session bus gave no address";
            return;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", direccion);
        listo_ = true;
    }

    ~BusPrivado() {
        if (daemon_.state() != QProcess::NotRunning) {
            // The metadata service it started leaves with its bus.
            daemon_.terminate();
            if (!daemon_.waitForFinished(3000)) {
                daemon_.kill();
                daemon_.waitForFinished(1000);
            }
        }
        for (const auto& [nombre, valor] : guardadas_) {
            if (valor.isNull()) {
                qunsetenv(nombre);
            } else {
                qputenv(nombre, valor);
            }
        }
    }

    bool listo() const { return listo_; }
    const std::string& motivo() const { return motivo_; }
    std::string ruta(const std::string& relativa) const {
        return tmp_.path().toStdString() + "/" + relativa;
    }

  private:
    // Members are destroyed in reverse order, so the folder is deleted after the process object
    // that used it.
    QTemporaryDir tmp_;
    QProcess daemon_;
    bool listo_ = false;
    std::string motivo_;
    std::vector<std::pair<const char*, QByteArray>> guardadas_;
};

// Fully encoded, so "Mis Fotos ñ" ends in Mis%20Fotos%20%C3%B1; the test compares these strings
// exactly.
QString uri(const std::string& ruta) {
    return QUrl::fromLocalFile(QString::fromStdString(ruta)).toString(QUrl::FullyEncoded);
}

// What GIO itself answers for the folder's custom icon ("" when unset).
QString icono_de(const std::string& carpeta) {
    QProcess gio;
    gio.start(QStringLiteral("gio"), {QStringLiteral("info"), QStringLiteral("-a"),
                                      QStringLiteral("metadata::custom-icon"), uri(carpeta)});
    if (!gio.waitForFinished(10000)) {
        gio.kill();
        gio.waitForFinished(1000);
        // A text of its own, so a command that failed to finish is not taken for a folder without
        // an icon.
        return QStringLiteral("<gio no respondió>");
    }
    const QString prefijo = QStringLiteral("metadata::custom-icon: ");
    for (const QString& linea : QString::fromUtf8(gio.readAllStandardOutput()).split('\n')) {
        if (linea.trimmed().startsWith(prefijo)) {
            return linea.trimmed().mid(prefijo.size());
        }
    }
    return QString();
}

bool fijar_icono(const std::string& carpeta, const QString& valor) {
    QProcess gio;
    gio.start(QStringLiteral("gio"),
              {QStringLiteral("set"), QStringLiteral("-t"), QStringLiteral("string"), uri(carpeta),
               QStringLiteral("metadata::custom-icon"), valor});
    if (!gio.waitForFinished(10000)) {
        gio.kill();
        gio.waitForFinished(1000);
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return gio.exitStatus() == QProcess::NormalExit && gio.exitCode() == 0;
}

}  // namespace

TEST(MarcaGio, LaCarpetaLlevaElIconoYLoDevuelveAlQuitarla) {
    BusPrivado bus;
    if (!bus.listo()) {
        GTEST_SKIP() << "GIO metadata cannot be tried here: " << bus.motivo();
    }
    const std::string carpeta = bus.ruta("Mis Fotos ñ");
    fs::create_directories(carpeta);
    // The metadata store answers at all (gvfs is installed and activated).
    if (!fijar_icono(carpeta, QStringLiteral("file:///prueba.png")) ||
        icono_de(carpeta) != QStringLiteral("file:///prueba.png")) {
        GTEST_SKIP() << "the GIO metadata service did not answer on the private bus";
    }
    const QString previo = QStringLiteral("file:///usr/share/icons/propio.png");
    ASSERT_TRUE(fijar_icono(carpeta, previo));

    // The length is given because the data starts with a zero byte, where a string built from the
    // pointer alone would end at once.
    const std::string datos("\0\0\1\0\1\0 icon bytes", 18);
    aplicar_icono_carpeta(carpeta, datos);
    EXPECT_EQ(icono_de(carpeta), uri(carpeta + "/.sync_icon.ico"));
    // On the second call the current mark is already the applied icon. It must not be remembered
    // as the user's own, or the check for previo below would fail.
    aplicar_icono_carpeta(carpeta, datos);
    EXPECT_EQ(icono_de(carpeta), uri(carpeta + "/.sync_icon.ico"));

    // The icon the user had before comes back.
    reparar_icono_carpeta(carpeta);
    EXPECT_EQ(icono_de(carpeta), previo);
    EXPECT_FALSE(fs::exists(carpeta + "/.sync_icon.ico"));

    // A folder that had none is left with none.
    const std::string otra = bus.ruta("Otra");
    fs::create_directories(otra);
    aplicar_icono_carpeta(otra, datos);
    EXPECT_EQ(icono_de(otra), uri(otra + "/.sync_icon.ico"));
    reparar_icono_carpeta(otra);
    EXPECT_EQ(icono_de(otra), QString());
}
