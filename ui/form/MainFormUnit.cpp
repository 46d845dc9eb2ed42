// The window: its start-up and tear-down, the wiring from its controls to the
// watch, the watch's view of it, the event log's lines and the error hook.
#include "MainFormUnit.h"
#include "ui_MainForm.h"

#include "ComboBoxAccessible.h"
#include "EventLog.h"
#include "FormPictures.h"
#include "LineEditAccessible.h"
#include "LinkLabel.h"
#include "PowerControl.h"
#include "SpeedGraph.h"
#include "TabStrip.h"
#include "UpDown.h"
#include "VisibleFocus.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <vector>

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

// Calls a function on the events of one widget that a handler should follow,
// without changing how the widget treats them.
class TEventHook : public QObject {
public:
    using THook = std::function<bool(QObject* watched, QEvent* event)>;
    TEventHook(QObject* watched, THook hook) : QObject(watched), Hook(std::move(hook)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override { return Hook(watched, event); }

private:
    THook Hook;
};

// Controls that do something with Enter themselves, so that it must not close
// the window: push buttons (they click) and multi-line texts, the event log
// among them.
bool TakesEnter(const QWidget* widget) {
    return qobject_cast<const QPushButton*>(widget) || qobject_cast<const TEventLog*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget);
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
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
    InstallComboBoxAccessible();
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(ProgramIconSet());
    CacheGroupBoxFrame(style());
    SetPictureOnFirstShow(ui->ProgramIcon, QStringLiteral(":/icons/64/dunvelo.png"));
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

    IWatchView& view = *this;
    Watcher = std::make_unique<TWatch>(view, Clock, Desktop);
    // The about page names the program as it was built.
    ui->ProductName->setText(Text(TWatch::ProductTitle()));
    ui->Label3->setText(QString::fromUtf8(TWatch::AboutText));
    ui->SpeedGraph->SetHistory(&Watcher->History());
    ShowThreshold();
    ui->cbAction->setItemData(0,
                              QString::fromLatin1(AlertActionName(TAlertAction::PowerOff).data()));
    SaveTimer = new QTimer(this);
    SaveTimer->setSingleShot(true);
    SaveTimer->setInterval(500);
    ISettingsView& settingsView = *this;
    Settings = std::make_unique<TSettingsFlow>(settingsView, *Watcher);
    connect(SaveTimer, &QTimer::timeout, this,
            Guarded(SaveTimer, [this](auto&&...) { Settings->SaveNow(); }));
    ConnectHandlers();
    FormCreate();

    // Which actions this computer can take is the login manager's to say; the
    // answer comes without holding the window up.
    QPointer<TMainForm> self(this);
    ActionQuery = std::thread([self] {
        std::vector<TAlertAction> available;
        for (TPowerAction action : AvailablePowerActions())
            available.push_back(action == TPowerAction::Suspend     ? TAlertAction::Suspend
                                : action == TPowerAction::Hibernate ? TAlertAction::Hibernate
                                                                    : TAlertAction::PowerOff);
        QMetaObject::invokeMethod(
            qApp,
            [self, available] {
                if (self)
                    self->OfferActions(available);
            },
            Qt::QueuedConnection);
    });
}

TMainForm::~TMainForm() {
    if (!FormDestroyed)
        FormDestroy();
    if (ActionQuery.joinable())
        ActionQuery.join();
    Watcher.reset();
    if (MainForm == this)
        MainForm = nullptr;
    // The widgets outlive this part of the window by a little while QWidget
    // deletes them; none of their signals may reach a handler any more.
    for (QObject* child : findChildren<QObject*>())
        child->blockSignals(true);
}

void TMainForm::ConnectHandlers() {
    Ui::TMainForm& f = *ui;

    connect(f.ExitButton, &QPushButton::clicked, this,
            Guarded(f.ExitButton, [this](auto&&...) { ExitButtonClick(); }));
    connect(f.pc, &QTabWidget::currentChanged, this,
            Guarded(f.pc, [this](auto&&...) { pcChange(); }));
    connect(f.Details, &QPushButton::toggled, this,
            Guarded(f.Details, [this](auto&&...) { DetailsClick(); }));
    // The graph draws the threshold the user sets.
    connect(f.LowSpeed, &QLineEdit::textChanged, this, [this](auto&&...) { ShowThreshold(); });
    connect(f.Button1, &QPushButton::clicked, this,
            Guarded(f.Button1, [this](auto&&...) { Button1Click(); }));
    connect(f.CancelButton, &QPushButton::clicked, this,
            Guarded(f.CancelButton, [this](auto&&...) { CancelButtonClick(); }));
    connect(TimerControl, &QTimer::timeout, this,
            Guarded(TimerControl, [this](auto&&...) { TimerTimer(); }));

    f.ud1->OnChanging =
        Guarded(f.ud1, [this](QObject* sender, bool& allow) { ud1Changing(sender, allow); });
    f.ud2->OnChanging =
        Guarded(f.ud2, [this](QObject* sender, bool& allow) { ud2Changing(sender, allow); });
    connect(f.checkbox3, &QCheckBox::toggled, this,
            Guarded(f.checkbox3, [this](auto&&...) { checkbox3Click(); }));
    connect(f.cbAction, &QComboBox::currentIndexChanged, this,
            Guarded(f.cbAction, [this](auto&&...) { cbActionChange(); }));
    connect(f.cbLowSpeedUnit, &QComboBox::currentIndexChanged, this,
            Guarded(f.cbLowSpeedUnit, [this](auto&&...) { cbLowSpeedUnitChange(); }));
    connect(f.cbWaitForDownload, &QCheckBox::toggled, this,
            Guarded(f.cbWaitForDownload, [this](auto&&...) { cbWaitForDownloadClick(); }));

    // The settings controls tell the settings flow of every change.
    connect(f.LowSpeed, &QLineEdit::textChanged, this,
            Guarded(f.LowSpeed,
                    [this](const QString& text) { Settings->LowSpeedChanged(text.toInt()); }));
    connect(f.samplespeed, &QLineEdit::textChanged, this,
            Guarded(f.samplespeed,
                    [this](const QString& text) { Settings->AlertAfterChanged(text.toInt()); }));
    connect(f.checkbox2, &QCheckBox::toggled, this, Guarded(f.checkbox2, [this](bool on) {
                Settings->OptionChanged(TOption::LogSpeed, on);
            }));
    connect(f.cbOnTop, &QCheckBox::toggled, this,
            Guarded(f.cbOnTop, [this](bool on) { Settings->StayOnTopChanged(on); }));

    f.TrafficTabs->OnPick = Guarded(f.TrafficTabs, [this](int index) {
        bool allow = true;
        TrafficTabsChange(ui->TrafficTabs, index, allow);
    });

    // The list's click: a mouse click anywhere in it, or a key that moves its
    // selection. A click that selects no item reports the list's index error.
    new TEventHook(f.ListBox1->viewport(), [this](QObject*, QEvent* event) {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            QTimer::singleShot(0, this, Guarded(ui->ListBox1, [this] { ListBox1Click(); }));
        return false;
    });
    // Any key that moves the list's current item picks that record, as a click
    // does: the arrows, Home/End, the page keys and the keyboard search alike.
    new TEventHook(f.ListBox1, [this](QObject*, QEvent* event) {
        if (event->type() == QEvent::KeyPress) {
            const int before = ui->ListBox1->currentRow();
            QTimer::singleShot(0, this, Guarded(ui->ListBox1, [this, before] {
                                   if (ui->ListBox1->currentRow() != before)
                                       ListBox1Click();
                               }));
        }
        return false;
    });

    connect(f.FreezeButton, &QPushButton::clicked, this,
            Guarded(f.FreezeButton, [this](auto&&...) { FreezeButtonClick(); }));
    connect(f.UnFreezeButton, &QPushButton::clicked, this,
            Guarded(f.UnFreezeButton, [this](auto&&...) { UnFreezeButtonClick(); }));
    connect(f.ClearCountersButton, &QPushButton::clicked, this,
            Guarded(f.ClearCountersButton, [this](auto&&...) { ClearCountersButtonClick(); }));
    connect(f.RemoveInactiveButton, &QPushButton::clicked, this,
            Guarded(f.RemoveInactiveButton, [this](auto&&...) { RemoveInactiveButtonClick(); }));
    connect(f.cbOnTop, &QCheckBox::toggled, this,
            Guarded(f.cbOnTop, [this](auto&&...) { cbOnTopClick(); }));
    connect(f.ledAdapterDescription, &QLineEdit::textChanged, this,
            [this](auto&&...) { ledAdapterDescriptionChange(); });

    const auto onClick = [this](QWidget* label, void (TMainForm::*handler)()) {
        new TEventHook(label, [this, label, handler](QObject*, QEvent* event) {
            if (event->type() == QEvent::MouseButtonRelease &&
                static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                Guarded(label, [this, handler] { (this->*handler)(); })();
            return false;
        });
    };
    onClick(f.lblURL, &TMainForm::lblURLClick);
    onClick(f.StaticText1, &TMainForm::StaticText1Click);
    // The web address under the log opens from the keyboard too.
    connect(f.Label1, &TLinkLabel::Clicked, this,
            Guarded(f.Label1, [this](auto&&...) { Label1Click(); }));
}

void TMainForm::FormCreate() {
    TimerControl->setInterval(TWatch::TimerInterval);
    pcChange();
}

void TMainForm::FormDestroy() {
    FormDestroyed = true;
    // Where the window was, for the next start.
    SaveTimer->stop();
    std::optional<TWindowPlace> place;
    if (isVisible())
        place = TWindowPlace{pos().x(), pos().y()};
    Settings->Closing(place);
    WakeWatcher.reset();
    TimerControl->stop();
    disconnect(TimerControl, &QTimer::timeout, nullptr, nullptr);
    Watcher->Close();
}

void TMainForm::AddEvent(const QString& text) {
    Watcher->AddEvent(text.toStdString());
}

void TMainForm::AddEvents(const QStringList& texts) {
    std::vector<std::string> lines;
    for (const QString& text : texts)
        lines.push_back(text.toStdString());
    Watcher->AddEvents(lines);
}

void TMainForm::ApplicationEvents1Exception(QObject*, const std::exception& error) {
    Watcher->ReportError(QString::fromLocal8Bit(error.what()).toStdString());
}

void TMainForm::ExitButtonClick() {
    close();
}

void TMainForm::pcChange() {
    ui->pnlBottom->setVisible(ui->pc->currentWidget() == ui->tsTraffic);
}

namespace {

// The window's client size without and with the detail view: the form's size,
// and wide and high enough to take in pnlMain at its place beside it.
const QSize CompactSize(527, 402);
const QSize DetailedSize(1152, 417);

} // namespace

void TMainForm::DetailsClick() {
    const bool shown = ui->Details->isChecked();
    ui->Details->setText(shown ? QStringLiteral("Details <<") : QStringLiteral("Details >>"));
    const QPoint centre = frameGeometry().center();
    ui->pnlMain->setVisible(shown);
    setFixedSize(shown ? DetailedSize : CompactSize);
    // Grown or shrunk about its centre, and kept on its screen.
    QRect frame = frameGeometry();
    frame.moveCenter(centre);
    if (const QScreen* screen = this->screen()) {
        const QRect room = screen->availableGeometry();
        frame.moveLeft(
            std::max(room.left(), std::min(frame.left(), room.right() - frame.width() + 1)));
        frame.moveTop(
            std::max(room.top(), std::min(frame.top(), room.bottom() - frame.height() + 1)));
    }
    move(frame.topLeft());
    Settings->DetailsChanged(shown);
}

void TMainForm::ud1Changing(QObject*, bool&) {
    Watcher->SettingChanging();
}

void TMainForm::ud2Changing(QObject*, bool&) {
    Watcher->SettingChanging();
}

void TMainForm::checkbox3Click() {
    Settings->OptionChanged(TOption::Shutdown, ui->checkbox3->isChecked());
}

void TMainForm::cbWaitForDownloadClick() {
    Settings->OptionChanged(TOption::WaitForDownload, ui->cbWaitForDownload->isChecked());
}

void TMainForm::UseSettings(TStartSettings start, const TOptions& options) {
    Settings->Use(std::move(start), options.Shutdown);
}

// Offered before the login manager has answered; the answer may take it back.
bool TMainForm::ShowAction(TAlertAction action) {
    QComboBox* box = ui->cbAction;
    const QString name = QString::fromLatin1(AlertActionName(action).data());
    int index = box->findData(name);
    if (index < 0) {
        static const char* const Captions[] = {"Power off", "Suspend", "Hibernate"};
        box->addItem(QString::fromLatin1(Captions[int(action)]), name);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
    return true;
}

void TMainForm::OfferActions(const std::vector<TAlertAction>& available) {
    QComboBox* box = ui->cbAction;
    const TAlertAction chosen = Watcher->Action();
    const QSignalBlocker blocker(box);
    box->clear();
    static const char* const Captions[] = {"Power off", "Suspend", "Hibernate"};
    bool chosenOffered = false;
    for (TAlertAction action :
         {TAlertAction::PowerOff, TAlertAction::Suspend, TAlertAction::Hibernate}) {
        if (action != TAlertAction::PowerOff &&
            std::find(available.begin(), available.end(), action) == available.end())
            continue;
        box->addItem(QString::fromLatin1(Captions[int(action)]),
                     QString::fromLatin1(AlertActionName(action).data()));
        chosenOffered = chosenOffered || action == chosen;
    }
    if (chosenOffered) {
        box->setCurrentIndex(box->findData(QString::fromLatin1(AlertActionName(chosen).data())));
        return;
    }
    box->setCurrentIndex(0);
    Settings->ActionNotOffered(chosen);
}

void TMainForm::cbLowSpeedUnitChange() {
    Settings->UnitChanged(LowSpeedUnit());
}

void TMainForm::ShowThreshold() {
    const TSpeedUnit unit = LowSpeedUnit();
    ui->SpeedGraph->SetThreshold(
        static_cast<std::uint32_t>(ui->LowSpeed->text().toUInt() * UnitBytes(unit)), unit);
}

void TMainForm::cbActionChange() {
    const QString name = ui->cbAction->currentData().toString();
    const std::optional<TAlertAction> action = AlertActionNamed(name.toStdString());
    if (!action)
        return;
    Settings->ActionChanged(*action);
}

void TMainForm::Button1Click() {
    Watcher->Start();
    TimerControl->start();
    // Only a running watch needs to know when the computer wakes. Without a
    // system bus nothing is told, and the first pass after a sleep reads the
    // time asleep as one second, which cannot raise the alert.
    if (!WakeWatcher)
        WakeWatcher = std::make_unique<TSleepWatcher>(this, [this](bool sleeping) {
            if (!sleeping)
                Guarded(this, [this] { Watcher->SystemResumed(); })();
        });
}

void TMainForm::CancelButtonClick() {
    Watcher->CancelCountdown();
}

// The timer is off while a pass runs, so ticks never overlap or pile up; an
// error in the pass leaves it off and sampling stops for good.
void TMainForm::TimerTimer() {
    TimerControl->stop();
    Watcher->Tick();
    TimerControl->start();
}

void TMainForm::TrafficTabsChange(QObject*, int newTabIndex, bool&) {
    Watcher->PickTab(newTabIndex);
}

void TMainForm::ListBox1Click() {
    Watcher->PickListItem(ui->ListBox1->currentRow());
}

void TMainForm::FreezeButtonClick() {
    Watcher->Pause();
}

void TMainForm::UnFreezeButtonClick() {
    Watcher->Resume();
}

void TMainForm::ClearCountersButtonClick() {
    Watcher->ResetCounters();
}

void TMainForm::RemoveInactiveButtonClick() {
    Watcher->RemoveInactive();
}

void TMainForm::cbOnTopClick() {
    // Wayland gives a client no way to keep its window above others: there the
    // tick is kept and the window is left alone.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    const bool onTop = ui->cbOnTop->isChecked();
    // Changing the flag on the window's native handle keeps the same window;
    // before it has one, the flag is taken when it is created.
    if (QWindow* window = windowHandle())
        window->setFlag(Qt::WindowStaysOnTopHint, onTop);
    else
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
}

// The full description as a hint, shown only when the box cannot show it all.
void TMainForm::ledAdapterDescriptionChange() {
    QLineEdit* box = ui->ledAdapterDescription;
    const QString text = box->text();
    const bool clipped = QFontMetrics(font()).horizontalAdvance(text) > box->contentsRect().width();
    box->setToolTip(clipped ? text : QString());
}

void TMainForm::lblURLClick() {
    Watcher->OpenWebPage();
}

void TMainForm::StaticText1Click() {
    Watcher->OpenMailMessage();
}

void TMainForm::Label1Click() {
    Watcher->OpenWebPage();
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // Enter clicks the default button, as long as the focused control has no use
    // for Enter itself and the button could take the focus.
    if (enter && plain && !TakesEnter(focusWidget())) {
        // Exit belongs with the command strip, which the traffic page shows.
        if (!ui->pnlBottom->isHidden() && ui->ExitButton->isEnabled())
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

// The watch's view of the window.

void TMainForm::SetText(TField field, const std::string& text) {
    Ui::TMainForm& f = *ui;
    const QString value = Text(text);
    switch (field) {
    case TField::AdapterDescription:
        f.ledAdapterDescription->setText(value);
        break;
    case TField::MacAddress:
        f.ledMACAddress->setText(value);
        break;
    case TField::LinkSpeed:
        f.ledSpeed->setText(value);
        break;
    case TField::InRate:
        f.ledOctInSec->setText(value);
        break;
    case TField::CurrentSpeed:
        f.Edit1->setText(value);
        break;
    case TField::InPeak:
        f.ledPeakINSec->setText(value);
        break;
    case TField::InAverage:
        f.ledAvgINSec->setText(value);
        break;
    case TField::InTotal:
        f.ledTotalIN->setText(value);
        break;
    case TField::OutRate:
        f.ledOctOUTSec->setText(value);
        break;
    case TField::OutPeak:
        f.ledPeakOUTSec->setText(value);
        break;
    case TField::OutAverage:
        f.ledAvgOUTSec->setText(value);
        break;
    case TField::OutTotal:
        f.ledTotalOUT->setText(value);
        break;
    case TField::StartedAt:
        f.ledStartedAt->setText(value);
        break;
    case TField::ActiveFor:
        f.ledActiveFor->setText(value);
        break;
    case TField::Status:
        f.StatusText->setText(value);
        break;
    }
}

namespace {

QPushButton* ButtonOf(Ui::TMainForm& f, TButton button) {
    switch (button) {
    case TButton::Start:
        return f.Button1;
    case TButton::Pause:
        return f.FreezeButton;
    case TButton::Resume:
        return f.UnFreezeButton;
    case TButton::Reset:
        return f.ClearCountersButton;
    case TButton::RemoveInactive:
        return f.RemoveInactiveButton;
    }
    return nullptr;
}

} // namespace

void TMainForm::SetButtonVisible(TButton button, bool visible) {
    ButtonOf(*ui, button)->setVisible(visible);
}

void TMainForm::SetButtonEnabled(TButton button, bool enabled) {
    ButtonOf(*ui, button)->setEnabled(enabled);
}

void TMainForm::AppendTab(const std::string& caption) {
    ui->TrafficTabs->Append(Text(caption));
}

void TMainForm::DeleteTab(int index) {
    ui->TrafficTabs->Delete(index);
}

void TMainForm::ClearTabs() {
    ui->TrafficTabs->Clear();
}

void TMainForm::ShowSelectedTab(int index) {
    ui->TrafficTabs->ShowSelection(index);
}

void TMainForm::AppendListItem(const std::string& caption, const std::string& about) {
    auto* item = new QListWidgetItem(Text(caption));
    const QString description = Text(about);
    item->setToolTip(description);
    item->setData(Qt::AccessibleDescriptionRole, description);
    ui->ListBox1->addItem(item);
}

void TMainForm::SetListItemAbout(int row, const std::string& about) {
    if (QListWidgetItem* item = ui->ListBox1->item(row)) {
        const QString description = Text(about);
        item->setToolTip(description);
        item->setData(Qt::AccessibleDescriptionRole, description);
    }
}

void TMainForm::DeleteListItem(int row) {
    delete ui->ListBox1->takeItem(row);
}

void TMainForm::ShowListSelection(int row) {
    QListWidget* list = ui->ListBox1;
    if (row < 0 || row >= list->count()) {
        list->setCurrentItem(nullptr);
        list->clearSelection();
    } else if (list->currentRow() != row) {
        list->setCurrentRow(row);
    }
}

void TMainForm::ShowCountdown(int secondsLeft, const std::string& caption,
                              const std::string& name) {
    const bool running = secondsLeft >= 0;
    // The Cancel control takes Start's place, which has nothing more to do
    // once sampling runs.
    ui->CancelButton->setText(Text(caption));
    ui->CancelButton->setAccessibleName(Text(name));
    ui->CancelButton->setVisible(running);
    ui->Button1->setVisible(!running);
}

void TMainForm::ShowGraph(const TSpeedHistory& history) {
    // The graph repaints only while its page is in sight.
    ui->SpeedGraph->SetHistory(&history);
    ui->SpeedGraph->Refresh();
}

void TMainForm::AppendLog(const std::string& stamp, std::span<const std::string> texts) {
    ui->Memo1->Append(stamp, texts);
}

std::string TMainForm::SettingText(TSetting setting) const {
    const QLineEdit* edit = setting == TSetting::LowSpeed ? ui->LowSpeed : ui->samplespeed;
    return edit->text().toStdString();
}

// The settings flow's view of the window.

void TMainForm::ShowLowSpeed(int shown, TSpeedUnit unit) {
    {
        // The unit is the flow's to decide: showing it is no change by the user.
        const QSignalBlocker blocker(ui->cbLowSpeedUnit);
        ui->cbLowSpeedUnit->setCurrentIndex(static_cast<int>(unit));
    }
    const TIntRange range = ShownRange(unit);
    TUpDown* arrows = ui->ud1;
    arrows->SetMin(range.Min);
    arrows->SetMax(range.Max);
    arrows->SetIncrement(range.Step);
    arrows->SetPosition(shown);
    ShowThreshold();
}

void TMainForm::ShowAlertAfter(int updates) {
    ui->ud2->SetPosition(updates);
}

void TMainForm::ShowOption(TOption option, bool checked) {
    OptionBox(option)->setChecked(checked);
}

void TMainForm::ShowStayOnTop(bool onTop) {
    ui->cbOnTop->setChecked(onTop);
}

void TMainForm::ShowDetails(bool shown) {
    ui->Details->setChecked(shown);
}

void TMainForm::PlaceWindow(int x, int y) {
    const QPoint at(x, y);
    // Only where a screen is: a monitor unplugged since would hide it.
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(QRect(at, size()).center())) {
            move(at);
            return;
        }
}

void TMainForm::SaveSoon() {
    SaveTimer->start();
}

QCheckBox* TMainForm::OptionBox(TOption option) const {
    switch (option) {
    case TOption::LogSpeed:
        return ui->checkbox2;
    case TOption::Shutdown:
        return ui->checkbox3;
    case TOption::WaitForDownload:
        break;
    }
    return ui->cbWaitForDownload;
}

TSpeedUnit TMainForm::LowSpeedUnit() const {
    const int index = ui->cbLowSpeedUnit->currentIndex();
    return SpeedUnitAt(index);
}

bool TMainForm::OptionChecked(TOption option) const {
    return OptionBox(option)->isChecked();
}
