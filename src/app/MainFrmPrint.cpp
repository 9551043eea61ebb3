// The print road of the registration form: printer setup, page composition, preview.
#include "app/MainFrm.h"

void TMainForm::printRoad()
{
}

void TMainForm::ComposePage()
{
}
