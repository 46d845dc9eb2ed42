// The journal on Windows: there is none, so the messages go nowhere. The
// events file is the record that outlives a power-off there.

#include "Journal.h"

void SendToJournal(TJournalPriority, const std::string&) {}
