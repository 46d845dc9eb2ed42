/*
 * Turns a moment into its log stamp, reusing the last text while the moment stays in the same
 * second. The constructor works out both locale patterns; Text fills them in when the remembered
 * day, second or midnight flag differs. The returned reference is to that one cached string, so a
 * later call can change it.
 */
#include "StampFormat.h"

namespace {

// The locale's long time format less any time-zone field: the log shows local
// wall-clock time only.
QString TimeFormatWithoutZone(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'')
            quoted = !quoted;
        // A t inside quotes is literal text and stays; an unquoted one is the zone, so "HH:mm:ss
        // t" becomes "HH:mm:ss".
        if (quoted || c != u't') {
            result += c;
            continue;
        }
        while (i + 1 < format.size() && format[i + 1] == u't')
            ++i;
        // Drop the blank that separated the zone from the time, on whichever side.
        while (result.endsWith(u' '))
            result.chop(1);
        if (result.isEmpty())
            while (i + 1 < format.size() && format[i + 1] == u' ')
                ++i;
    }
    return result.trimmed();
}

} // namespace

TStampFormat::TStampFormat(const QLocale& locale)
    : Locale(locale), DateFormat(locale.dateFormat(QLocale::ShortFormat)),
      TimeFormat(TimeFormatWithoutZone(locale)) {}

const QString& TStampFormat::Text(const QDateTime& moment) {
    const QDate date = moment.date();
    const QTime time = moment.time();
    const qint64 day = date.toJulianDay();
    const int msecs = time.msecsSinceStartOfDay();
    // 00:00:00.000 and 00:00:00.500 share second 0 but differ in their stamps, so the second alone
    // can't decide whether to reuse the text.
    const bool midnight = time == QTime(0, 0);
    if (!moment.isValid() || day != Day || msecs / 1000 != Second || midnight != Midnight) {
        Stamp = Locale.toString(date, DateFormat);
        if (!midnight)
            Stamp += u' ' + Locale.toString(time, TimeFormat);
        Day = day;
        Second = msecs / 1000;
        Midnight = midnight;
    }
    return Stamp;
}
