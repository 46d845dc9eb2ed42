// The window's start-up and tear-down, the event log and the error hook.
#include "MainFormUnit.h"
#include "EventLog.h"
#include "ui_MainForm.h"

#include "LineEditAccessible.h"
#include "LinkLabel.h"
#include "VisibleFocus.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <QTimer>

#include <cstddef>
#include <utility>

TTraffic* CurrentRecord = nullptr;
std::int32_t LowSpeedCount = 0;
TMainForm* MainForm = nullptr;

namespace {

// Interface list rows are 13 pixels high whatever the style would like.
class TFixedHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(13);
        return size;
    }
};

// One of the program's PNG pictures, read by Qt's built-in PNG reader. A
// reader left to detect the format (as QIcon::addFile and QPixmap's
// constructor leave it) loads every installed image format plugin and asks
// each one about the file first; named as PNG with detection off, it asks none.
QPixmap ReadPng(const QString& file) {
    QImageReader reader(file, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

// The Fusion style draws each group box's frame from a picture it loads by
// name, and loading by name makes Qt load every installed image format plugin
// (GIF, ICO, JPEG and their libraries) to ask each about the file first. Read
// here by the built-in PNG reader and put in the pixmap cache under the key
// QPixmap::load files it under (its path, its modification time and size in
// seconds and bytes, each byte low digit first, and the plain pixmap type), the
// frame draws the same picture without a plugin. Should a later Qt file it
// under another key, the style loads it as before: the window test checks
// that no plugin is loaded.
void CacheGroupBoxFrame(const QStyle* style) {
    if (!style || style->name() != QLatin1String("fusion"))
        return;
    const QFileInfo info(
        QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png"));
    if (!info.exists())
        return;
    const auto hex = [](auto value) {
        QString digits;
        for (std::size_t byte = 0; byte < sizeof(value); ++byte) {
            const auto bits = static_cast<unsigned>((value >> (8 * byte)) & 0xffu);
            digits += QLatin1Char("0123456789abcdef"[bits & 0xfu]);
            digits += QLatin1Char("0123456789abcdef"[bits >> 4]);
        }
        return digits;
    };
    const QString key = QStringLiteral("qt_pixmap") + info.absoluteFilePath() +
                        hex(static_cast<quint32>(info.lastModified().toSecsSinceEpoch())) +
                        hex(static_cast<quint64>(info.size())) + hex(quint32{0});
    QPixmap cached;
    if (!QPixmapCache::find(key, &cached))
        QPixmapCache::insert(key, ReadPng(info.filePath()));
}

// The window's own icon: the sizes a window frame and a task switcher show.
// Qt decodes every size it is given, and under X11 sends them all to the
// server as the window appears; the desktop finds the large ones itself, in
// the installed icon theme, through the desktop id.
QIcon ProgramIconSet() {
    QIcon icon;
    for (int size : {16, 24, 32, 48})
        icon.addPixmap(ReadPng(QStringLiteral(":/icons/%1/dunvelo.png").arg(size)));
    return icon;
}

// Gives a label its picture when it first shows rather than at start: the
// about page's icon is seldom seen.
class TPictureOnFirstShow : public QObject {
public:
    TPictureOnFirstShow(QLabel* label, QString file)
        : QObject(label), Label(label), File(std::move(file)) {
        Label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == Label && event->type() == QEvent::Show && Label->pixmap().isNull()) {
            Label->setPixmap(ReadPng(File));
            Label->removeEventFilter(this);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel* Label;
    QString File;
};

// Controls that do something with Enter themselves, so that it must not close
// the window: push buttons (they click) and multi-line texts, the event log
// among them.
bool TakesEnter(const QWidget* widget) {
    return qobject_cast<const QPushButton*>(widget) || qobject_cast<const TEventLog*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget);
}

} // namespace

QString DateTimeText(const QDateTime& moment) {
    return TStampFormat().Text(moment);
}

TMainForm::TMainForm(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TMainForm>()) {
    Q_INIT_RESOURCE(dunvelo);
    // Before the edits exist: an accessibility client may ask for them as soon
    // as they are made.
    InstallLineEditAccessible();
    InstallLinkLabelAccessible();
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(ProgramIconSet());
    CacheGroupBoxFrame(style());
    new TPictureOnFirstShow(ui->ProgramIcon, QStringLiteral(":/icons/64/dunvelo.png"));
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    TimerControl = new QTimer(this);
    TimerControl->setObjectName(QStringLiteral("Timer"));

    ui->ud1->SetAssociate(ui->LowSpeed);
    ui->ud2->SetAssociate(ui->samplespeed);
    ui->ListBox1->setItemDelegate(new TFixedHeightDelegate(ui->ListBox1));
    ui->ExitButton->setDefault(true);
    // Exit and the command strip lie out of sight: Tab must not lead there.
    new TVisibleFocus(this);

    // The detail view takes no input, yet shows its values in their own colours
    // rather than greyed out.
    QPalette palette = ui->GroupBox->palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto colorRole = static_cast<QPalette::ColorRole>(role);
        palette.setBrush(QPalette::Disabled, colorRole, palette.brush(QPalette::Active, colorRole));
    }
    ui->GroupBox->setPalette(palette);

    // pnlMain's black is its own background only: the page control on it keeps
    // the window's colours rather than inheriting black.
    QPalette standard = QApplication::palette(ui->pc);
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto colorGroup = static_cast<QPalette::ColorGroup>(group);
            const auto colorRole = static_cast<QPalette::ColorRole>(role);
            standard.setBrush(colorGroup, colorRole, standard.brush(colorGroup, colorRole));
        }
    }
    ui->pc->setPalette(standard);

    connect(ui->ExitButton, &QPushButton::clicked, this,
            Guarded(ui->ExitButton, [this](auto&&...) { ExitButtonClick(); }));
    connect(ui->pc, &QTabWidget::currentChanged, this,
            Guarded(ui->pc, [this](auto&&...) { pcChange(); }));
    ConnectHandlers();
    ConnectDesktopServices();

    FormCreate();
}

TMainForm::~TMainForm() {
    if (!FormDestroyed)
        FormDestroy();
    if (MainForm == this)
        MainForm = nullptr;
    // The widgets outlive this part of the window by a little while QWidget
    // deletes them; none of their signals may reach a handler any more.
    for (QObject* child : findChildren<QObject*>())
        child->blockSignals(true);
}

void TMainForm::FormCreate() {
    LowSpeedCount = 0;
    TimerControl->setInterval(1000);
    BlankDetails();
    CurrentRecord = nullptr;
    pcChange();
}

void TMainForm::FormDestroy() {
    FormDestroyed = true;
    TimerControl->stop();
    FollowSleepLock();
    disconnect(TimerControl, &QTimer::timeout, nullptr, nullptr);
    CurrentRecord = nullptr;
    ListItems.clear();
    // The tab strip's entries own the records; the interface list only refers
    // to them and is left alone.
    auto records = ui->TrafficTabs->Clear();
    for (auto& record : records)
        record.reset();
}

void TMainForm::BlankDetails() {
    // The entries go, their records stay alive: the interface list may still
    // refer to them.
    for (auto& record : ui->TrafficTabs->Clear())
        DetachedRecords.push_back(std::move(record));
    ui->StatusText->clear();
    for (QLineEdit* edit : ui->GroupBox->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
        edit->clear();
}

void TMainForm::AddEvent(const QString& text) {
    AddEvent(text, QDateTime::currentDateTime());
}

void TMainForm::AddEvent(const QString& text, const QDateTime& moment) {
    ui->Memo1->Append(Stamps.Text(moment), text);
}

void TMainForm::AddEvents(const QStringList& texts) {
    AddEvents(texts, QDateTime::currentDateTime());
}

void TMainForm::AddEvents(const QStringList& texts, const QDateTime& moment) {
    ui->Memo1->Append(Stamps.Text(moment), texts);
}

void TMainForm::ApplicationEvents1Exception(QObject*, const std::exception& error) {
    AddEvent(QString::fromLocal8Bit(error.what()));
    // An error in a pass leaves the timer off: sampling has stopped, and the
    // sleep lock goes with it.
    FollowSleepLock();
}

void TMainForm::ExitButtonClick() {
    close();
}

void TMainForm::pcChange() {
    ui->pnlBottom->setVisible(ui->pc->currentWidget() == ui->tsTraffic);
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // Enter clicks the default button, as long as the focused control has no use
    // for Enter itself and the button could take the focus.
    if (enter && plain && !TakesEnter(focusWidget())) {
        if (ui->ExitButton->isVisible() && ui->ExitButton->isEnabled())
            ui->ExitButton->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted() && !FormDestroyed)
        FormDestroy();
}
