#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelmoLark Enterprise"));
    QMainWindow ventana;
    ventana.setWindowTitle(QStringLiteral("VelmoLark Enterprise"));
    ventana.setCentralWidget(new QLabel(QStringLiteral("VelmoLark Enterprise"), &ventana));
    ventana.resize(960, 640);
    ventana.show();
    return app.exec();
}
