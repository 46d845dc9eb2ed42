// The speed graph's widget (see SpeedGraph.h): measuring, placing and painting.

#include "SpeedGraph.h"

#include "ThresholdText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>

const QColor TSpeedGraph::InColour(0x00, 0x5A, 0xB5);
const QColor TSpeedGraph::OutColour(0x96, 0xAA, 0xBE);
const QColor TSpeedGraph::ThresholdColour(0xC8, 0x3C, 0x00);
const QColor TSpeedGraph::CountedColour(0xFF, 0xE2, 0xA8);
const QColor TSpeedGraph::AlertColour(0xBE, 0x00, 0x28);
const QColor TSpeedGraph::CountdownColour(0x78, 0x3C, 0xAA);

namespace {

// Gap between the labels and the plot, and the blank right of the newest
// point so that the thick line is not cut by the widget's edge.
constexpr int LabelGap = 6;
constexpr int RightMargin = 3;
// The countdown strip's height and the size of the marks at its end and at
// the top of an alert line.
constexpr int StripHeight = 5;
constexpr int MarkSize = 7;

const TSpeedHistory& NoHistory() {
    static const TSpeedHistory empty;
    return empty;
}

} // namespace

TSpeedGraph::TSpeedGraph(QWidget* parent) : QWidget(parent) {
    setAccessibleName(tr("Speed graph"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TSpeedGraph::SetHistory(const TSpeedHistory* history) {
    History = history;
    Refresh();
}

void TSpeedGraph::SetThreshold(std::uint32_t threshold, TSpeedUnit unit) {
    CurrentThreshold = threshold;
    CurrentUnit = unit;
    Refresh();
}

QString TSpeedGraph::ThresholdLabel() const {
    return QString::fromStdString(
        ThresholdText(CurrentThreshold, CurrentUnit, TFormatSettings::FromLocale()));
}

void TSpeedGraph::Refresh() {
    if (isVisible())
        CatchUp();
    else
        Stale = true;
}

void TSpeedGraph::CatchUp() {
    Stale = false;
    const QString text =
        QString::fromStdString(GraphSummaryText(History ? *History : NoHistory(), CurrentThreshold,
                                                CurrentUnit, TFormatSettings::FromLocale()));
    // Setting the description tells assistive technology it changed; a second
    // that changed nothing in it should not.
    if (text != accessibleDescription())
        setAccessibleDescription(text);
    update();
}

void TSpeedGraph::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (Stale)
        CatchUp();
}

void TSpeedGraph::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The labels' font decides where the plot starts.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

TGraphScale TSpeedGraph::Scale() const {
    return ScaleGraph(History ? *History : NoHistory(), CurrentThreshold,
                      TFormatSettings::FromLocale());
}

QRect TSpeedGraph::PlotRectFor(const TGraphScale& scale) const {
    const QFontMetrics metrics = fontMetrics();
    int labelWidth = 0;
    for (const TGraphTick& tick : scale.Ticks)
        labelWidth =
            std::max(labelWidth, metrics.horizontalAdvance(QString::fromStdString(tick.Text)));
    // Half a line above and below, so that the labels of the top and the
    // bottom tick, centred on their rows, are not cut.
    const int halfLine = (metrics.height() + 1) / 2;
    const int left = labelWidth + LabelGap;
    return QRect(left, halfLine, std::max(width() - left - RightMargin, 1),
                 std::max(height() - 2 * halfLine, 1));
}

QRect TSpeedGraph::PlotRect() const {
    return PlotRectFor(Scale());
}

QSize TSpeedGraph::sizeHint() const {
    // A pixel for each second of the history fits the whole ten minutes
    // without two seconds sharing a column.
    return QSize(int(TSpeedHistory::Capacity) + fontMetrics().horizontalAdvance("0,000.00 KB") +
                     LabelGap + RightMargin,
                 12 * fontMetrics().height());
}

QSize TSpeedGraph::minimumSizeHint() const {
    return QSize(fontMetrics().horizontalAdvance("0,000.00 KB") + 120, 5 * fontMetrics().height());
}

void TSpeedGraph::paintEvent(QPaintEvent*) {
    const TSpeedHistory& history = History ? *History : NoHistory();
    TGraphScale scale = Scale();
    const QRect plot = PlotRectFor(scale);
    const TGraphLayout layout =
        LayOutGraph(history, CurrentThreshold, std::move(scale), {plot.width(), plot.height()});
    // Layout coordinates are pixel rows and columns; a painter's pixel centres
    // lie half a unit in, where one-pixel lines stay sharp.
    const auto at = [&plot](double x, double y) {
        return QPointF(plot.left() + x + 0.5, plot.top() + y + 0.5);
    };
    const double bottom = plot.top() + layout.Plot.Height;

    QPainter painter(this);
    painter.fillRect(plot, palette().base());
    // The frame goes under everything else: a rate of 0 lies on its bottom
    // row and must not be hidden by it.
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(plot.adjusted(-1, -1, 0, 0));

    // The ticks: a grid line each and its label, right-aligned before the plot.
    painter.setPen(palette().color(QPalette::Midlight));
    for (const TGraphTick& tick : layout.Scale.Ticks)
        painter.drawLine(at(0, layout.YOf(tick.Value)),
                         at(layout.Plot.Width - 1, layout.YOf(tick.Value)));
    painter.setPen(palette().color(QPalette::WindowText));
    const int lineHeight = fontMetrics().height();
    for (const TGraphTick& tick : layout.Scale.Ticks) {
        const int y = plot.top() + int(layout.YOf(tick.Value));
        painter.drawText(QRect(0, y - lineHeight / 2, plot.left() - LabelGap, lineHeight),
                         Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(tick.Text));
    }

    // The seconds that counted: the region under the threshold line over them.
    for (const TGraphSpan& span : layout.Counted) {
        const QPointF topLeft = at(span.Left, layout.ThresholdY);
        painter.fillRect(QRectF(QPointF(topLeft.x() - 0.5, topLeft.y()),
                                QPointF(plot.left() + span.Right + 1, bottom)),
                         CountedColour);
    }

    // The countdowns: a strip along the top, and how each ended.
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const TGraphCountdown& countdown : layout.Countdowns) {
        const double left = plot.left() + countdown.Span.Left;
        const double right = plot.left() + countdown.Span.Right + 1;
        painter.fillRect(QRectF(left, plot.top(), std::max(right - left, 2.0), StripHeight),
                         CountdownColour);
        const QRectF end(right - MarkSize / 2.0, plot.top() + StripHeight, MarkSize, MarkSize);
        if (countdown.End == TCountdownMark::Acted) {
            painter.fillRect(end, CountdownColour);
        } else if (countdown.End == TCountdownMark::Cancelled) {
            painter.setPen(QPen(CountdownColour, 2));
            painter.drawLine(end.topLeft(), end.bottomRight());
            painter.drawLine(end.topRight(), end.bottomLeft());
        }
    }

    // The rates: outbound first, so that the inbound line, the one the alert
    // watches, stays on top where they meet. Both are one-pixel cosmetic lines
    // without antialiasing, the raster engine's fastest: a wider or smoothed
    // pen goes through its stroker and costs several times the whole rest of
    // the paint. The inbound line is drawn twice, one row apart, to stand out.
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPolygonF inLine, outLine;
    inLine.reserve(qsizetype(layout.Points.size()));
    outLine.reserve(qsizetype(layout.Points.size()));
    for (const TGraphPoint& point : layout.Points) {
        inLine << at(point.X, point.InY);
        outLine << at(point.X, point.OutY);
    }
    painter.setPen(QPen(OutColour, 0));
    painter.drawPolyline(outLine);
    painter.setPen(QPen(InColour, 0));
    painter.drawPolyline(inLine);
    inLine.translate(0, -1);
    painter.drawPolyline(inLine);

    painter.setPen(QPen(ThresholdColour, 1, Qt::DashLine));
    painter.drawLine(at(0, layout.ThresholdY), at(layout.Plot.Width - 1, layout.ThresholdY));
    // The line's label at its right end, above it, or below it where the
    // plot's top leaves no room.
    const int thresholdRow = plot.top() + int(layout.ThresholdY);
    const int labelTop =
        thresholdRow - lineHeight >= plot.top() ? thresholdRow - lineHeight : thresholdRow + 1;
    painter.setPen(ThresholdColour);
    painter.drawText(QRect(plot.left(), labelTop, plot.width() - 2, lineHeight),
                     Qt::AlignRight | Qt::AlignVCenter, ThresholdLabel());

    // The alerts: a line through the whole plot and a triangle pointing down
    // at its top.
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const double x : layout.Alerts) {
        painter.setPen(QPen(AlertColour, 1));
        painter.drawLine(at(x, 0), at(x, layout.Plot.Height - 1));
        const QPointF top = at(x, 0);
        QPainterPath triangle;
        triangle.moveTo(top.x() - MarkSize / 2.0, top.y());
        triangle.lineTo(top.x() + MarkSize / 2.0, top.y());
        triangle.lineTo(top.x(), top.y() + MarkSize);
        triangle.closeSubpath();
        painter.fillPath(triangle, AlertColour);
    }
}
