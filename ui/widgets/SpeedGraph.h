#pragma once

// The speed graph of the detail view: the last ten minutes of the watched
// record, drawn from what GraphLayout.h decides (the scale, the points, the
// threshold line, the seconds that counted toward the alert, the alert and
// countdown marks). This widget only measures its label texts, places the plot
// beside them and paints; it decides nothing about the data.
//
// It reads a history its owner keeps (the watch fills it once a second) and is
// told of changes through Refresh. Hidden, it does no work: a change only marks
// it stale, and it catches up when it is shown. A screen reader reads the graph
// as its accessible description, the summary GraphSummaryText makes, kept
// current while the graph is shown.
//
// What it draws, back to front: grid lines at the ticks with their labels on
// the left; a light amber band under the threshold line over the seconds that
// counted toward the alert; a purple strip along the top over each countdown,
// ended by a filled square where it powered off or a cross where it was
// cancelled; the outbound rate as a thin grey-blue line; the inbound rate as a
// blue line two pixels thick; the threshold as a dashed orange-red line; and
// each alert as a crimson vertical line with a small triangle at the top.

#include "GraphLayout.h"

#include <QColor>
#include <QWidget>

#include <cstdint>

class TSpeedGraph : public QWidget {
    Q_OBJECT
public:
    static const QColor InColour;        // inbound rate
    static const QColor OutColour;       // outbound rate
    static const QColor ThresholdColour; // threshold line
    static const QColor CountedColour;   // band under the seconds that counted
    static const QColor AlertColour;     // alert marks
    static const QColor CountdownColour; // countdown strips and their ends

    explicit TSpeedGraph(QWidget* parent = nullptr);

    // The history shown; the caller keeps it alive while it is set (nullptr
    // shows an empty graph). Both setters take effect like Refresh.
    void SetHistory(const TSpeedHistory* history);
    // The threshold in bytes per second, and the unit the user set it in: the
    // dashed line is labelled in that unit.
    void SetThreshold(std::uint32_t threshold, TSpeedUnit unit);
    std::uint32_t Threshold() const { return CurrentThreshold; }
    // The dashed line's label, as the graph draws it.
    QString ThresholdLabel() const;
    // The history changed: a sample, a mark or a clear.
    void Refresh();

    // Where the plot lies in the widget for the history and threshold as they
    // are now: the labels stand to its left.
    QRect PlotRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    TGraphScale Scale() const;
    QRect PlotRectFor(const TGraphScale& scale) const;
    // Brings the accessible description up to date and asks for a paint.
    void CatchUp();

    const TSpeedHistory* History = nullptr;
    std::uint32_t CurrentThreshold = 0;
    TSpeedUnit CurrentUnit = TSpeedUnit::Bytes;
    // Something changed while the graph was hidden.
    bool Stale = true;
};
