#pragma once

// How assistive technology reads the event log: as one read-only multi-line
// text (role "text"), the lines joined by '\n', with Qt's text interface
// answering from the line store, so that a screen reader asking for a line, a
// word or a character never makes the whole log into one string. The caret is
// at the start of the current line, or of the newest line while none is
// chosen, which is the line a screen reader reads first. The selection is the
// selected lines. There is no editable-text interface: nothing can write into
// the log from outside.

#include <QString>

class TEventLog;

// Registers the interface with Qt; once is enough, and more is harmless, as Qt
// keeps one of each factory.
void InstallEventLogAccessible();

// Tell assistive technology what changed, when it listens: lines from
// firstNewLine on were appended; the whole text was removed; the current line
// or the selection moved.
void NotifyLinesAppended(TEventLog* log, qsizetype firstNewLine);
void NotifyLogCleared(TEventLog* log, const QString& removed);
void NotifyLogSelection(TEventLog* log);
