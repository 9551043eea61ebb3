// The e-mail road of the registration form: the enciphered order record into the
// e-mail window.
#include "app/MainFrm.h"

void TMainForm::emailRoad()
{
}
