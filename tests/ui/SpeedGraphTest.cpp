// The speed graph's widget, offscreen: what its pixels show for a download
// that stops, and what a screen reader is told, shown and hidden.

#include "SpeedGraph.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Close to a colour: antialiasing may shade a line's pixels a little.
bool Near(QRgb pixel, const QColor& colour, int tolerance = 40) {
    return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
           std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// The rows of a column whose pixels are near a colour, from top to bottom.
std::vector<int> RowsOf(const QImage& image, int x, const QColor& colour, int top, int bottom) {
    std::vector<int> rows;
    for (int y = top; y <= bottom; ++y)
        if (Near(image.pixel(x, y), colour))
            rows.push_back(y);
    return rows;
}

// Counts the paints a widget gets.
class TPaintCounter : public QObject {
public:
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
};

TEST(SpeedGraph, ShowsAStreamAboveTheThresholdAndItsStopOnTheAxis) {
    // Five minutes at 8,000 B/s against a threshold of 3,000 B/s, then five
    // minutes of nothing, each of those seconds counted toward the alert; the
    // alert on the tenth of them and a countdown from there, cancelled.
    constexpr std::size_t half = TSpeedHistory::Capacity / 2;
    constexpr std::size_t alertAt = half + 9;
    TSpeedHistory history;
    for (std::size_t i = 0; i < half; ++i)
        history.Add(TSpeedSample{8000, 400, false, false, TCountdownMark::None});
    for (std::size_t i = half; i < 2 * half; ++i) {
        history.Add(TSpeedSample{0, 0, true, false, TCountdownMark::None});
        if (i == alertAt)
            history.MarkAlert();
        if (i >= alertAt && i <= alertAt + 20)
            history.MarkCountdown(i < alertAt + 20 ? TCountdownMark::Running
                                                   : TCountdownMark::Cancelled);
    }

    TSpeedGraph graph;
    graph.resize(760, 260);
    graph.SetHistory(&history);
    graph.SetThreshold(3000, TSpeedUnit::Bytes);
    graph.show();
    QApplication::processEvents();
    const QImage image = graph.grab().toImage();
    const QRect plot = graph.PlotRect();
    ASSERT_GT(plot.width(), 500);
    ASSERT_GT(plot.height(), 100);
    ASSERT_TRUE(graph.rect().contains(plot));

    // The threshold line: the row where its colour is found most along the plot.
    std::vector<int> thresholdHits(std::size_t(image.height()), 0);
    for (int x = plot.left(); x <= plot.right(); ++x)
        for (const int y :
             RowsOf(image, x, TSpeedGraph::ThresholdColour, plot.top(), plot.bottom()))
            ++thresholdHits[std::size_t(y)];
    const int thresholdRow =
        int(std::max_element(thresholdHits.begin(), thresholdHits.end()) - thresholdHits.begin());
    ASSERT_GT(thresholdHits[std::size_t(thresholdRow)], plot.width() / 3);
    EXPECT_GT(thresholdRow, plot.top() + 10);
    EXPECT_LT(thresholdRow, plot.bottom() - 10);
    const int lowRow = (thresholdRow + plot.bottom()) / 2;

    // Columns of seconds well inside each half, away from the step between them.
    const auto columnOf = [&plot](double second) {
        return plot.left() + int(second * (plot.width() - 1) / (TSpeedHistory::Capacity - 1));
    };
    for (std::size_t second = 10; second < half - 10; second += 7) {
        const int x = columnOf(double(second));
        SCOPED_TRACE(testing::Message() << "streaming second " << second << ", x " << x);
        const std::vector<int> rows =
            RowsOf(image, x, TSpeedGraph::InColour, plot.top(), plot.bottom());
        ASSERT_FALSE(rows.empty());
        EXPECT_LT(rows.back(), thresholdRow);
        EXPECT_FALSE(Near(image.pixel(x, lowRow), TSpeedGraph::CountedColour));
    }
    for (std::size_t second = half + 30; second < 2 * half - 5; second += 7) {
        const int x = columnOf(double(second));
        SCOPED_TRACE(testing::Message() << "stopped second " << second << ", x " << x);
        const std::vector<int> rows =
            RowsOf(image, x, TSpeedGraph::InColour, plot.top(), plot.bottom() + 1);
        ASSERT_FALSE(rows.empty());
        EXPECT_GE(rows.front(), plot.bottom() - 1);
        EXPECT_TRUE(Near(image.pixel(x, lowRow), TSpeedGraph::CountedColour, 0));
    }

    // The alert: a line of its colour through most of the plot at its second,
    // and none over the stream.
    const auto alertRows = [&](int x) {
        return RowsOf(image, x, TSpeedGraph::AlertColour, plot.top(), plot.bottom()).size();
    };
    const int alertX = columnOf(double(alertAt));
    EXPECT_GT(std::max({alertRows(alertX - 1), alertRows(alertX), alertRows(alertX + 1)}),
              std::size_t(plot.height() * 3 / 4));
    EXPECT_EQ(alertRows(columnOf(100)), 0u);
    // The countdown's strip along the top, over its seconds only.
    EXPECT_TRUE(
        Near(image.pixel(columnOf(alertAt + 10.0), plot.top() + 2), TSpeedGraph::CountdownColour));
    EXPECT_FALSE(
        Near(image.pixel(columnOf(alertAt + 40.0), plot.top() + 2), TSpeedGraph::CountdownColour));

    // The same in words.
    EXPECT_EQ(graph.accessibleDescription().toStdString(),
              "Inbound speed in the last minute: lowest 0.00 B, average 0.00 B, highest 0.00 B "
              "per second. Threshold 3000.00 B/s (2.93 KB); below it for the last 300 seconds.");
    // Set in another unit, the line's label and the words follow it.
    graph.SetThreshold(3 * 1024, TSpeedUnit::Kilobytes);
    EXPECT_EQ(graph.ThresholdLabel(), QStringLiteral("3.00 KB/s"));
    EXPECT_TRUE(graph.accessibleDescription().contains(QStringLiteral("Threshold 3.00 KB/s;")))
        << graph.accessibleDescription().toStdString();
}

TEST(SpeedGraph, WorksOnlyWhileShownAndCatchesUpWhenShown) {
    TSpeedHistory history;
    TSpeedGraph graph;
    graph.resize(400, 200);
    TPaintCounter counter;
    graph.installEventFilter(&counter);

    // Hidden: changes are noted, not worked on.
    graph.SetHistory(&history);
    graph.SetThreshold(2000, TSpeedUnit::Bytes);
    history.Add(TSpeedSample{1536, 0, true, false, TCountdownMark::None});
    graph.Refresh();
    QApplication::processEvents();
    EXPECT_EQ(counter.Paints, 0);
    EXPECT_TRUE(graph.accessibleDescription().isEmpty());

    const QString oneSecond = QStringLiteral(
        "Inbound speed in the last second: lowest 1.50 KB, average 1.50 KB, highest 1.50 KB per "
        "second. Threshold 2000.00 B/s (1.95 KB); below it for the last second.");
    graph.show();
    QApplication::processEvents();
    EXPECT_GT(counter.Paints, 0);
    EXPECT_EQ(graph.accessibleDescription(), oneSecond);
    // What a screen reader asks for.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&graph);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Description), oneSecond);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Speed graph"));

    // Shown: a change is taken at once.
    history.Add(TSpeedSample{512, 0, true, false, TCountdownMark::None});
    graph.Refresh();
    EXPECT_TRUE(graph.accessibleDescription().contains(QStringLiteral("last 2 seconds")));
    counter.Paints = 0;
    QApplication::processEvents();
    EXPECT_GT(counter.Paints, 0);

    // Hidden again: the description waits, and no paint comes.
    graph.hide();
    const QString twoSeconds = graph.accessibleDescription();
    counter.Paints = 0;
    history.Clear();
    graph.SetThreshold(5000, TSpeedUnit::Bytes);
    QApplication::processEvents();
    EXPECT_EQ(graph.accessibleDescription(), twoSeconds);
    EXPECT_EQ(counter.Paints, 0);

    graph.show();
    QApplication::processEvents();
    EXPECT_EQ(graph.accessibleDescription(),
              QStringLiteral("No inbound speed measured yet. Threshold 5000.00 B/s (4.88 KB)."));
    EXPECT_GT(counter.Paints, 0);
}

} // namespace
