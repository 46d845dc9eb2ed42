/*
 * Draws the speed graph in a child window and keeps a summary in words for whoever listens through
 * OnSummary. New samples or a new threshold end in Refresh, which repaints a visible window and
 * reports changed words, or marks a hidden one stale until Shown catches up. Painting goes from
 * the window procedure to Paint, which scales the history, measures the labels, lays out the plot
 * in what is left and draws from the background up. Register has to come before the window is
 * made, and Attach before it can draw anything.
 */
#include "SpeedGraphWindow.h"

#include "ThresholdText.h"

#include "WindowsText.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// As the Linux graph: the gap between labels and plot, the blank right of the
// newest point, the countdown strip's height and the size of its marks.
constexpr int LabelGap = 6;
constexpr int RightMargin = 3;
constexpr int StripHeight = 5;
// Odd, so that a mark centres on one column: with MarkSize / 2 = 3 it covers three columns on
// either side.
constexpr int MarkSize = 7;

// A GDI object deleted on every way out.
class TGdiObject {
public:
    // Takes ownership of the object. It must be out of every device context when this goes out of
    // scope, so users select the old object back first.
    explicit TGdiObject(HGDIOBJ object) : Object(object) {}
    ~TGdiObject() {
        if (Object)
            DeleteObject(Object);
    }
    // A copy would delete the same handle twice.
    TGdiObject(const TGdiObject&) = delete;
    TGdiObject& operator=(const TGdiObject&) = delete;
    HGDIOBJ Get() const { return Object; }

private:
    HGDIOBJ Object;
};

// The right and bottom edges are left out, as FillRect does: left 10 and right 12 paint columns 10
// and 11.
void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
    const RECT area{left, top, right, bottom};
    TGdiObject brush(CreateSolidBrush(colour));
    FillRect(dc, &area, static_cast<HBRUSH>(brush.Get()));
}

// Uses the pen selected in dc. LineTo leaves the end point itself undrawn.
void Line(HDC dc, int x1, int y1, int x2, int y2) {
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
}

} // namespace

void TSpeedGraphWindow::Register(HINSTANCE instance) {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    // The class can be registered once per instance, so a second call finds it here and leaves it
    // as it is.
    if (GetClassInfoExW(instance, ClassName, &type))
        return;
    // The scale of the whole picture depends on the window's size, so a resize in either direction
    // repaints all of it.
    type.style = CS_HREDRAW | CS_VREDRAW;
    type.lpfnWndProc = WindowProcedure;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    type.lpszClassName = ClassName;
    RegisterClassExW(&type);
}

void TSpeedGraphWindow::Attach(HWND window, HFONT font) {
    Window = window;
    Font = font;
    // The window procedure finds this object through the user data; messages that come earlier get
    // default handling. The object must stay at this address for as long as the window may send it
    // messages.
    SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowTextW(Window, L"Speed graph");
}

const TSpeedHistory& TSpeedGraphWindow::History() const {
    // Static, so the reference returned for a missing history stays valid after the call.
    static const TSpeedHistory empty;
    return Samples ? *Samples : empty;
}

void TSpeedGraphWindow::SetHistory(const TSpeedHistory* history) {
    // Only the pointer is kept: the history must outlive its use here, and a caller that changes
    // its samples calls Refresh to show them. Null shows an empty graph.
    Samples = history;
    Refresh();
}

void TSpeedGraphWindow::SetThreshold(std::uint32_t threshold, TSpeedUnit unit) {
    // Positions in the plot come from the threshold alone; the unit serves the label and the
    // summary.
    Threshold = threshold;
    Unit = unit;
    Refresh();
}

void TSpeedGraphWindow::Refresh() {
    if (Window && IsWindowVisible(Window)) {
        Stale = false;
        InvalidateRect(Window, nullptr, FALSE);
        // A second that changed nothing in the words tells the reader nothing.
        const std::wstring summary =
            Utf16(GraphSummaryText(History(), Threshold, Unit, TFormatSettings::FromLocale()));
        // Without a listener Summary stays as it was, so the words still count as new once there
        // is one.
        if (summary != Summary && OnSummary) {
            Summary = summary;
            OnSummary(Summary);
        }
    } else {
        // A hidden window costs no drawing and no summary; Shown makes up for it.
        Stale = true;
    }
}

void TSpeedGraphWindow::Shown() {
    // A window being shown is painted in full anyway; its words catch up.
    if (Stale && OnSummary) {
        Summary =
            Utf16(GraphSummaryText(History(), Threshold, Unit, TFormatSettings::FromLocale()));
        OnSummary(Summary);
    }
    Stale = false;
}

void TSpeedGraphWindow::Paint(HDC dc, const RECT& area) const {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    const TSpeedHistory& history = History();
    const TFormatSettings format = TFormatSettings::FromLocale();
    // Scaled before the layout, because the tick labels' width decides how wide the plot can be.
    TGraphScale scale = ScaleGraph(history, Threshold, format);

    const HGDIOBJ oldFont = SelectObject(dc, Font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const int lineHeight = metrics.tmHeight;
    int labelWidth = 0;
    std::vector<std::wstring> labels;
    for (const TGraphTick& tick : scale.Ticks) {
        labels.push_back(Utf16(tick.Text));
        SIZE size{};
        GetTextExtentPoint32W(dc, labels.back().c_str(), static_cast<int>(labels.back().size()),
                              &size);
        labelWidth = std::max(labelWidth, static_cast<int>(size.cx));
    }
    // Half a line above and below, so the top and bottom labels are not cut.
    const int halfLine = (lineHeight + 1) / 2;
    const int plotLeft = area.left + labelWidth + LabelGap;
    const int plotTop = area.top + halfLine;
    // At width 300 with labels 40 wide, 300 - 40 - 6 - 3 leaves 251. The lower bound of 1 keeps
    // the layout from getting a zero or negative size in a tiny window.
    const int plotWidth = std::max(width - labelWidth - LabelGap - RightMargin, 1);
    const int plotHeight = std::max(height - 2 * halfLine, 1);
    // The scale moves into the layout, so from here on the ticks are read from layout.Scale. The
    // labels were copied out above and keep the same order.
    const TGraphLayout layout =
        LayOutGraph(history, Threshold, std::move(scale), {plotWidth, plotHeight});
    // Floor rounds down on both sides of zero: -0.5 becomes -1, where a plain cast would give 0
    // and shift the point into the plot.
    const auto X = [&](double x) { return plotLeft + static_cast<int>(std::floor(x)); };
    const auto Y = [&](double y) { return plotTop + static_cast<int>(std::floor(y)); };

    // Covers the margins too, since nothing erases the background beforehand. The system owns this
    // brush, so it is not deleted.
    FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
    Fill(dc, plotLeft, plotTop, plotLeft + plotWidth, plotTop + plotHeight,
         GetSysColor(COLOR_WINDOW));
    // Keeps text from wiping out the lines behind it and leaves the gaps of the dashed threshold
    // line unfilled.
    SetBkMode(dc, TRANSPARENT);

    // The frame goes under everything else: a rate of 0 lies on its bottom row.
    {
        TGdiObject pen(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)));
        const HGDIOBJ old = SelectObject(dc, pen.Get());
        // Rectangle fills its inside with the current brush; the null brush keeps the plot's
        // background.
        const HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        // Rectangle leaves out its right and bottom edges, so these bounds put the frame one pixel
        // outside the plot on all four sides.
        Rectangle(dc, plotLeft - 1, plotTop - 1, plotLeft + plotWidth + 1,
                  plotTop + plotHeight + 1);
        SelectObject(dc, oldBrush);
        SelectObject(dc, old);
    }

    // The ticks: a grid line each and its label, right-aligned before the plot.
    {
        TGdiObject pen(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DLIGHT)));
        const HGDIOBJ old = SelectObject(dc, pen.Get());
        for (const TGraphTick& tick : layout.Scale.Ticks)
            Line(dc, X(0), Y(layout.YOf(tick.Value)), X(layout.Plot.Width),
                 Y(layout.YOf(tick.Value)));
        SelectObject(dc, old);
    }
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    for (std::size_t i = 0; i < layout.Scale.Ticks.size() && i < labels.size(); ++i) {
        const int y = Y(layout.YOf(layout.Scale.Ticks[i].Value));
        // Centres the label on its grid line: with y 50 and a line height of 13 it runs from 44 to
        // 57.
        RECT place{area.left, y - lineHeight / 2, plotLeft - LabelGap,
                   y - lineHeight / 2 + lineHeight};
        DrawTextW(dc, labels[i].c_str(), static_cast<int>(labels[i].size()), &place,
                  DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }

    // The seconds that counted: the region under the threshold line over them.
    for (const TGraphSpan& span : layout.Counted)
        Fill(dc, X(span.Left), Y(layout.ThresholdY), plotLeft + static_cast<int>(span.Right) + 1,
             plotTop + plotHeight, CountedColour);

    // The countdowns: a strip along the top, and how each ended.
    for (const TGraphCountdown& countdown : layout.Countdowns) {
        const int left = X(countdown.Span.Left);
        // One past the last column, because Fill leaves out its right edge. A span from 10.2 to
        // 10.8 gives 10 and 11, a single column, which the next line widens to two so that a short
        // countdown can be seen.
        const int right = plotLeft + static_cast<int>(countdown.Span.Right) + 1;
        Fill(dc, left, plotTop, std::max(right, left + 2), plotTop + StripHeight, CountdownColour);
        const int markLeft = right - MarkSize / 2;
        const int markTop = plotTop + StripHeight;
        // Acted gets a filled square and Cancelled a cross; any other state leaves the strip
        // without a mark.
        if (countdown.End == TCountdownMark::Acted) {
            Fill(dc, markLeft, markTop, markLeft + MarkSize, markTop + MarkSize, CountdownColour);
        } else if (countdown.End == TCountdownMark::Cancelled) {
            TGdiObject pen(CreatePen(PS_SOLID, 2, CountdownColour));
            const HGDIOBJ old = SelectObject(dc, pen.Get());
            Line(dc, markLeft, markTop, markLeft + MarkSize, markTop + MarkSize);
            Line(dc, markLeft + MarkSize, markTop, markLeft, markTop + MarkSize);
            SelectObject(dc, old);
        }
    }

    // The rates: outbound first, so the inbound line, the one the alert
    // watches, stays on top; the inbound line twice, one row apart.
    if (!layout.Points.empty()) {
        std::vector<POINT> in, out;
        in.reserve(layout.Points.size());
        out.reserve(layout.Points.size());
        for (const TGraphPoint& point : layout.Points) {
            in.push_back({X(point.X), Y(point.InY)});
            out.push_back({X(point.X), Y(point.OutY)});
        }
        // A polyline leaves its last point out; a lone point still shows.
        in.push_back({in.back().x + 1, in.back().y});
        out.push_back({out.back().x + 1, out.back().y});
        TGdiObject outPen(CreatePen(PS_SOLID, 1, OutColour));
        TGdiObject inPen(CreatePen(PS_SOLID, 1, InColour));
        // The first selection returns the context's own pen. The later one returns outPen and is
        // ignored, so restoring this one frees both pens for deletion.
        const HGDIOBJ old = SelectObject(dc, outPen.Get());
        Polyline(dc, out.data(), static_cast<int>(out.size()));
        SelectObject(dc, inPen.Get());
        Polyline(dc, in.data(), static_cast<int>(in.size()));
        for (POINT& point : in)
            --point.y;
        Polyline(dc, in.data(), static_cast<int>(in.size()));
        SelectObject(dc, old);
    }

    {
        // The dash style works only with a pen one pixel wide.
        TGdiObject pen(CreatePen(PS_DASH, 1, ThresholdColour));
        const HGDIOBJ old = SelectObject(dc, pen.Get());
        Line(dc, X(0), Y(layout.ThresholdY), X(layout.Plot.Width), Y(layout.ThresholdY));
        SelectObject(dc, old);
        // The line's label at its right end, above it, or below it where the
        // plot's top leaves no room.
        const std::wstring label = Utf16(ThresholdText(Threshold, Unit, format));
        const int row = Y(layout.ThresholdY);
        // With a line height of 13 and the plot's top at 7, a line on row 20 has its label start
        // at 7; on row 19 it would start at 6, so it goes below, at 20.
        const int top = row - lineHeight >= plotTop ? row - lineHeight : row + 1;
        RECT place{plotLeft, top, plotLeft + plotWidth - 2, top + lineHeight};
        SetTextColor(dc, ThresholdColour);
        DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &place,
                  DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }

    // The alerts: a line through the whole plot and a triangle pointing down.
    for (const double x : layout.Alerts) {
        // Alerts come last and so lie over the rates and the threshold. Pen and brush share the
        // colour, which makes the triangle solid to its edge.
        TGdiObject pen(CreatePen(PS_SOLID, 1, AlertColour));
        TGdiObject brush(CreateSolidBrush(AlertColour));
        const HGDIOBJ oldPen = SelectObject(dc, pen.Get());
        const HGDIOBJ oldBrush = SelectObject(dc, brush.Get());
        Line(dc, X(x), plotTop, X(x), plotTop + plotHeight);
        const POINT triangle[] = {{X(x) - MarkSize / 2, plotTop},
                                  {X(x) + MarkSize / 2, plotTop},
                                  {X(x), plotTop + MarkSize}};
        Polygon(dc, triangle, 3);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
    }
    // Lets go of the font, so the context does not hold it when its owner deletes it.
    SelectObject(dc, oldFont);
}

LRESULT CALLBACK TSpeedGraphWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                                    LPARAM lParam) {
    auto* graph = reinterpret_cast<TSpeedGraphWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_ERASEBKGND:
        // The paint covers every pixel.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint and EndPaint run even when there is no graph to draw; otherwise the area
        // stays invalid and WM_PAINT keeps coming.
        HDC dc = BeginPaint(window, &paint);
        RECT client{};
        GetClientRect(window, &client);
        if (graph && dc) {
            // Drawn into a bitmap, then copied: no flicker.
            HDC memory = CreateCompatibleDC(dc);
            // Made from the window's context: a new memory context holds a monochrome bitmap, and
            // one compatible with it would lose the colours.
            HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
            if (memory && bitmap) {
                const HGDIOBJ old = SelectObject(memory, bitmap);
                graph->Paint(memory, client);
                BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
                // A bitmap still selected in a context cannot be deleted, so it comes out first.
                SelectObject(memory, old);
            } else {
                // Short of memory for the bitmap, the graph is drawn straight to the window.
                graph->Paint(dc, client);
            }
            if (bitmap)
                DeleteObject(bitmap);
            if (memory)
                DeleteDC(memory);
        }
        EndPaint(window, &paint);
        return 0;
    }
    // The caller supplies the context in wParam and wants the client area drawn there, so there is
    // no BeginPaint and no bitmap.
    case WM_PRINTCLIENT:
        if (graph) {
            RECT client{};
            GetClientRect(window, &client);
            graph->Paint(reinterpret_cast<HDC>(wParam), client);
        }
        return 0;
    // Arrives before the window counts as visible, when Refresh would still take it for hidden;
    // hence the separate Shown. wParam is zero when the window is being hidden.
    case WM_SHOWWINDOW:
        if (graph && wParam)
            graph->Shown();
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
