#pragma once

// Windows only: desktop notifications as a balloon from an icon in the
// notification area (Shell_NotifyIcon), the Windows counterpart of
// TDesktopNotifier.
//
// The icon appears with the first notification and stays until this object
// goes, which removes it; a balloon needs an icon to come from, and an icon that
// came and went with every alert would move the others about. The object owns a
// hidden window of its own, which receives the icon's messages and the
// taskbar's "TaskbarCreated" broadcast, after which it shows the icon again
// (Explorer forgets every icon when it restarts).
//
// Use it from one thread, one that runs a message loop (the window's): the
// hidden window belongs to the thread that sent the first notification.

#include <windows.h>

#include <functional>
#include <string>

class TTrayNotifier {
public:
    // failure receives one line for the log ("No desktop notification shown:
    // the notification area is not available").
    using TFailure = std::function<void(const std::string& failure)>;

    // tip is the icon's tooltip; icon is the one shown in the notification area,
    // the system's application icon when null. The icon is not owned: it must
    // outlive this object.
    explicit TTrayNotifier(const std::string& tip, HICON icon = nullptr);
    ~TTrayNotifier();
    TTrayNotifier(const TTrayNotifier&) = delete;
    TTrayNotifier& operator=(const TTrayNotifier&) = delete;

    // Shows summary as the balloon's title and body as its text, both plain
    // UTF-8 text, shortened with "…" to what the balloon holds (63 and 255
    // UTF-16 units). Returns when the shell has taken it; onFailure runs before
    // that when it could not be shown.
    void Send(const std::string& summary, const std::string& body, const TFailure& onFailure);

    // Called when the user clicks the balloon or the icon, e.g. to bring the
    // window forward.
    void OnActivate(std::function<void()> activate) { Activate = std::move(activate); }

    // The message the icon sends to the hidden window; wParam is IconId.
    static constexpr UINT IconMessage = WM_APP + 1;
    static constexpr UINT IconId = 1;

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    // Makes the window and shows the icon where not done yet; false with the
    // reason when either could not be done.
    bool ShowIcon(std::string& reason);
    bool AddIcon();

    std::wstring Tip;
    HICON Icon;
    HWND Window = nullptr;
    bool IconAdded = false;
    UINT TaskbarCreated = 0;
    std::function<void()> Activate;
};
