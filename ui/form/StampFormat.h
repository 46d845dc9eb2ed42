#pragma once

// The event log's time stamps: the user's short date and long time (local
// wall-clock time, without a time zone), the time left out at exactly midnight.
// The locale's two formats are worked out once, when the stamp maker is made,
// and the text of the latest second is kept: the lines of one second share one
// stamp made once, rather than each asking the locale again.

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <limits>

class TStampFormat {
public:
    explicit TStampFormat(const QLocale& locale = QLocale::system());

    // The stamp of moment; the same text object for every moment of one second.
    const QString& Text(const QDateTime& moment);

private:
    QLocale Locale;
    QString DateFormat;
    QString TimeFormat;

    // The second that Stamp was made for: its day, second of the day, and
    // whether it is exactly midnight (which leaves the time out).
    qint64 Day = std::numeric_limits<qint64>::min();
    int Second = -1;
    bool Midnight = false;
    QString Stamp;
};
