// Balloons from an icon in the notification area. The structure is filled to the
// size Windows XP already knows (NOTIFYICONDATAW_V3_SIZE), which every later
// version accepts; the fields after it (a balloon icon of our own) are not used.

#include "TrayNotifier.h"
#include "WindowsCalls.h"
#include "WindowsText.h"

#include <cstddef>

namespace {

const wchar_t* const WindowClass = L"dunvelo.TrayNotifier";
// IDI_APPLICATION, spelled for the wide call whatever UNICODE says.
const auto ApplicationIcon = MAKEINTRESOURCEW(32512);

// Copies text into a fixed field of N units with its terminating zero. Text that
// does not fit is cut where a character ends and closed with "…".
template <std::size_t N> void CopyInto(wchar_t (&field)[N], std::wstring_view text) {
    std::size_t length = text.size();
    bool cut = false;
    if (length > N - 1) {
        length = N - 2;
        cut = true;
        // Never the first half of a surrogate pair without its second.
        if (length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF)
            --length;
    }
    text.copy(field, length);
    if (cut)
        field[length++] = L'\u2026';
    field[length] = L'\0';
}

bool RegisterWindowClass(WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = WindowClass;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

TTrayNotifier::TTrayNotifier(const std::string& tip, HICON icon)
    : Tip(Utf16(tip)), Icon(icon != nullptr ? icon : LoadIconW(nullptr, ApplicationIcon)) {}

TTrayNotifier::~TTrayNotifier() {
    if (IconAdded) {
        NOTIFYICONDATAW data{};
        data.cbSize = NOTIFYICONDATAW_V3_SIZE;
        data.hWnd = Window;
        data.uID = IconId;
        Invoke(InstalledCalls<TShellCalls>().Shell_NotifyIcon, FALSE,
               static_cast<DWORD>(NIM_DELETE), &data);
    }
    if (Window != nullptr) {
        SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
        DestroyWindow(Window);
    }
}

void TTrayNotifier::Send(const std::string& summary, const std::string& body,
                         const TFailure& onFailure) {
    const auto fail = [&](const std::string& reason) {
        if (onFailure)
            onFailure("No desktop notification shown: " + reason);
    };
    std::string reason;
    if (!ShowIcon(reason))
        return fail(reason);

    NOTIFYICONDATAW data{};
    data.cbSize = NOTIFYICONDATAW_V3_SIZE;
    data.hWnd = Window;
    data.uID = IconId;
    data.uFlags = NIF_INFO;
    // A balloon without text is how a shown one is taken away: a notification
    // with a summary only shows the summary as its text.
    if (body.empty()) {
        CopyInto(data.szInfo, Utf16(summary));
    } else {
        CopyInto(data.szInfoTitle, Utf16(summary));
        CopyInto(data.szInfo, Utf16(body));
    }
    // No sound of the balloon's own: the alert plays its sound itself.
    data.dwInfoFlags = NIIF_INFO | NIIF_NOSOUND;
    if (!Invoke(InstalledCalls<TShellCalls>().Shell_NotifyIcon, FALSE,
                static_cast<DWORD>(NIM_MODIFY), &data))
        fail("the notification area did not take it");
}

bool TTrayNotifier::ShowIcon(std::string& reason) {
    if (Window == nullptr) {
        if (!RegisterWindowClass(&TTrayNotifier::WindowProcedure)) {
            reason = "its window class cannot be registered (" +
                     DescribeSystemError(GetLastError()) + ")";
            return false;
        }
        // A top-level window that is never shown: a message-only window would
        // not hear the taskbar's broadcast.
        Window = CreateWindowExW(0, WindowClass, L"dunvelo notifications", WS_OVERLAPPED, 0, 0, 0,
                                 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (Window == nullptr) {
            reason = "its window cannot be made (" + DescribeSystemError(GetLastError()) + ")";
            return false;
        }
        SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        TaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    }
    if (!IconAdded && !AddIcon()) {
        reason = "the notification area is not available";
        return false;
    }
    return true;
}

bool TTrayNotifier::AddIcon() {
    NOTIFYICONDATAW data{};
    data.cbSize = NOTIFYICONDATAW_V3_SIZE;
    data.hWnd = Window;
    data.uID = IconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = IconMessage;
    data.hIcon = Icon;
    CopyInto(data.szTip, Tip);
    IconAdded = Invoke(InstalledCalls<TShellCalls>().Shell_NotifyIcon, FALSE,
                       static_cast<DWORD>(NIM_ADD), &data);
    return IconAdded;
}

LRESULT CALLBACK TTrayNotifier::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
    auto* notifier = reinterpret_cast<TTrayNotifier*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (notifier != nullptr) {
        if (message == notifier->TaskbarCreated && notifier->TaskbarCreated != 0) {
            if (notifier->IconAdded)
                notifier->AddIcon();
            return 0;
        }
        if (message == IconMessage && wParam == IconId) {
            switch (LOWORD(lParam)) {
            case NIN_BALLOONUSERCLICK:
            case WM_LBUTTONUP:
                if (notifier->Activate)
                    notifier->Activate();
                break;
            default:
                break;
            }
            return 0;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
