// Commands of the detail view: pause, resume, reset, remove, stay on top, links.
#include "MainFormUnit.h"

void TMainForm::FreezeButtonClick() {}
void TMainForm::UnFreezeButtonClick() {}
void TMainForm::ClearCountersButtonClick() {}
void TMainForm::RemoveInactiveButtonClick() {}
void TMainForm::cbOnTopClick() {}
void TMainForm::ledAdapterDescriptionChange() {}
void TMainForm::lblURLClick() {}
void TMainForm::StaticText1Click() {}
void TMainForm::Label1Click() {}
