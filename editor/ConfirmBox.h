#pragma once
// The OK/Cancel question asked before a deletion.
#include <string>

// Shows a modal message box titled Caption with the message Text, the buttons OK and Cancel, no
// icon, OK the default. True exactly when the user chose OK; Cancel, Esc and closing give false.
bool ConfirmBox(const std::string& Caption, const std::string& Text);
