// Display update and the low-speed alert.
#include "MainFormUnit.h"

void TMainForm::ShowCurrent() {}
void TMainForm::ud1Changing(QObject*, bool&) {}
void TMainForm::ud2Changing(QObject*, bool&) {}
void TMainForm::ShutDownSystem() {}
