// Holds a text on the X clipboard for an end-to-end test: owns the selection with the text given
// as the only argument, prints "ready" once it does, and serves it until it is ended.
#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2)
        return 2;
    QGuiApplication::clipboard()->setText(QString::fromUtf8(argv[1]), QClipboard::Clipboard);
    QTimer::singleShot(0, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return app.exec();
}
