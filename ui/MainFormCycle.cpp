// The one-second sampling cycle and the selection of the current record.
#include "MainFormUnit.h"

void TMainForm::ConnectHandlers() {}
void TMainForm::Button1Click() {}
void TMainForm::TimerTimer() {}
void TMainForm::PollInterfaces() {}
TTraffic* TMainForm::FindRecord(DWORD) { return nullptr; }
void TMainForm::AdoptRecord(TTraffic*) {}
void TMainForm::RecordPaused(TTraffic*) {}
void TMainForm::RecordResumed(TTraffic*) {}
void TMainForm::TrafficTabsChange(QObject*, int, bool&) {}
void TMainForm::ListBox1Click() {}
