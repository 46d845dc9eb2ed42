// The baselines of bench_startup: a bare Qt window of the program's size, with
// its title and nothing in it; with --label, the same window showing one line
// of text, which is what loading the fonts costs.

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("dunvelo"));
    window.setFixedSize(527, 402);
    if (argc > 1 && std::strcmp(argv[1], "--label") == 0)
        (new QLabel(QStringLiteral("Network Interface Card"), &window))->move(8, 8);
    window.show();
    return application.exec();
}
