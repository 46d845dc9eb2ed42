#pragma once

// The watch under test, with no window: a view that keeps what it is shown, a
// clock the test moves, desktop services that record what they are asked to
// do, and interface tables the test scripts.

#include "ScriptedTables.h"
#include "Watch.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class TFakeView : public IWatchView {
public:
    std::map<TField, std::string> Texts;
    std::map<TButton, bool> Visible;
    std::map<TButton, bool> Enabled;
    std::vector<std::string> Tabs;
    int SelectedTab = -1;
    struct TItem {
        std::string Caption;
        std::string About;
    };
    std::vector<TItem> Items;
    int ListSelection = -1;
    // Every log line as "stamp : text".
    std::vector<std::string> Log;
    std::string LowSpeed = "3000";
    TSpeedUnit Unit = TSpeedUnit::Bytes;
    std::string AlertAfter = "100";
    bool LogSpeed = false;
    bool Shutdown = false;
    // Unticked here, so that a test sees the count run from Start unless it
    // is about the wait.
    bool WaitForDownload = false;

    std::string Text(TField field) const {
        const auto found = Texts.find(field);
        return found == Texts.end() ? std::string() : found->second;
    }
    // The log's lines without their stamps.
    std::vector<std::string> LogTexts() const {
        std::vector<std::string> texts;
        for (const std::string& line : Log)
            texts.push_back(line.substr(line.find(" : ") + 3));
        return texts;
    }
    std::vector<std::string> Captions() const {
        std::vector<std::string> captions;
        for (const TItem& item : Items)
            captions.push_back(item.Caption);
        return captions;
    }

    void SetText(TField field, const std::string& text) override { Texts[field] = text; }
    void SetButtonVisible(TButton button, bool visible) override { Visible[button] = visible; }
    void SetButtonEnabled(TButton button, bool enabled) override { Enabled[button] = enabled; }
    void AppendTab(const std::string& caption) override { Tabs.push_back(caption); }
    void DeleteTab(int index) override { Tabs.erase(Tabs.begin() + index); }
    void ClearTabs() override {
        Tabs.clear();
        SelectedTab = -1;
    }
    void ShowSelectedTab(int index) override { SelectedTab = index; }
    void AppendListItem(const std::string& caption, const std::string& about) override {
        Items.push_back({caption, about});
    }
    void SetListItemAbout(int row, const std::string& about) override {
        Items.at(static_cast<std::size_t>(row)).About = about;
    }
    void DeleteListItem(int row) override {
        Items.erase(Items.begin() + row);
        if (ListSelection >= static_cast<int>(Items.size()))
            ListSelection = -1;
    }
    void ShowListSelection(int row) override { ListSelection = row; }
    // The countdown as the window shows it: -1 while none runs.
    int CountdownSeconds = -1;
    std::string CountdownCaption;
    std::string CountdownName;
    void ShowCountdown(int secondsLeft, const std::string& caption,
                       const std::string& name) override {
        CountdownSeconds = secondsLeft;
        CountdownCaption = caption;
        CountdownName = name;
    }
    // How often the graph was to be redrawn.
    int GraphShown = 0;
    void ShowGraph(const TSpeedHistory&) override { ++GraphShown; }
    void AppendLog(const std::string& stamp, std::span<const std::string> texts) override {
        for (const std::string& text : texts)
            Log.push_back(stamp + " : " + text);
    }
    std::string SettingText(TSetting setting) const override {
        return setting == TSetting::LowSpeed ? LowSpeed : AlertAfter;
    }
    TSpeedUnit LowSpeedUnit() const override { return Unit; }
    bool OptionChecked(TOption option) const override {
        switch (option) {
        case TOption::LogSpeed:
            return LogSpeed;
        case TOption::Shutdown:
            return Shutdown;
        case TOption::WaitForDownload:
            return WaitForDownload;
        }
        return false;
    }
};

// Time stands still until the test moves it.
class TFakeClock : public IWatchClock {
public:
    TDateTime Wall = TDateTime(std::chrono::seconds(1'780'000'000));
    TSteadyTime Monotonic = TSteadyTime(std::chrono::hours(1));

    void Advance(std::chrono::milliseconds by) {
        Wall += by;
        Monotonic += by;
    }
    TDateTime Now() override { return Wall; }
    TSteadyTime Steady() override { return Monotonic; }
    std::string StampText(TDateTime moment) override { return "t" + Seconds(moment); }
    std::string DateTimeText(TDateTime moment) override { return "at " + Seconds(moment); }

private:
    static std::string Seconds(TDateTime moment) {
        return std::to_string(
            std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count());
    }
};

// Records what the watch asks of the desktop; a test makes a step fail by
// giving the message it fails with.
class TFakeDesktop : public IDesktopServices {
public:
    // What FindSound finds ("" for nothing) and where it says it looked.
    std::string Sound = "alert.wav";
    std::vector<std::string> SearchedPlaces = {"/work", "/usr/share/dunvelo"};
    int SoundsPlayed = 0;
    // "may poweroff", "poweroff" (or suspend, hibernate), "lock", "unlock",
    // in the order asked.
    std::vector<std::string> Calls;
    std::string PrivilegeRefusal;
    std::string PowerOffFailure;
    std::string LockFailure;
    bool LockHeld = false;
    struct TNotice {
        std::string Summary;
        std::string Body;
        TFailure OnFailure;
        std::function<void()> OnCancel;
        std::chrono::seconds Lifetime;
    };
    int Withdrawn = 0;
    std::vector<std::string> JournalLines;
    std::vector<TNotice> Notices;
    std::vector<std::string> Opened;

    int Count(const std::string& call) const {
        return static_cast<int>(std::count(Calls.begin(), Calls.end(), call));
    }

    std::string FindSound(const std::string&, std::vector<std::string>& searched) override {
        searched = SearchedPlaces;
        return Sound;
    }
    void PlaySound(const std::string&) override { ++SoundsPlayed; }
    void EnablePrivilege(const std::string& privilegeName, TAlertAction action) override {
        EXPECT_EQ(privilegeName, "SeShutdownPrivilege");
        Calls.push_back(std::string("may ") + std::string(AlertActionName(action)));
        if (!PrivilegeRefusal.empty())
            throw std::runtime_error(PrivilegeRefusal);
    }
    // Runs as the action is asked for, before it is answered.
    std::function<void()> OnAction;
    void RunAction(TAlertAction action) override {
        Calls.push_back(std::string(AlertActionName(action)));
        if (OnAction)
            OnAction();
        if (!PowerOffFailure.empty())
            throw std::runtime_error(PowerOffFailure);
    }
    bool TakeSleepLock(std::string& failure) override {
        Calls.push_back("lock");
        if (!LockFailure.empty()) {
            failure = LockFailure;
            return false;
        }
        LockHeld = true;
        return true;
    }
    void ReleaseSleepLock() override {
        Calls.push_back("unlock");
        LockHeld = false;
    }
    void Notify(const std::string& summary, const std::string& body, TFailure onFailure,
                std::function<void()> onCancel, std::chrono::seconds lifetime) override {
        Notices.push_back({summary, body, std::move(onFailure), std::move(onCancel), lifetime});
    }
    void WithdrawNotification() override { ++Withdrawn; }
    void Journal(const std::string& message) override { JournalLines.push_back(message); }
    void OpenAddress(const std::string& address) override { Opened.push_back(address); }
};

class WatchTest : public ::testing::Test {
protected:
    void SetUp() override { MakeWatch(); }
    void MakeWatch() {
        Watch.reset();
        View = TFakeView();
        Watch = std::make_unique<TWatch>(View, Clock, Desktop);
    }

    // One pass as the window's timer runs it: an error goes to the error
    // hook, which logs it.
    void Tick() {
        try {
            Watch->Tick();
        } catch (const std::exception& error) {
            Watch->ReportError(error.what());
        }
    }
    void Poll() { Watch->PollInterfaces(); }
    TTraffic* Current() const { return Watch->CurrentRecord; }
    std::int32_t Count() const { return Watch->LowSpeedCount; }
    TRoster& Roster() { return Watch->Roster(); }
    TTraffic* RecordAt(int tab) { return Roster().Record(tab); }

    TTestTables Tables;
    TFakeView View;
    TFakeClock Clock;
    TFakeDesktop Desktop;
    std::unique_ptr<TWatch> Watch;
};
