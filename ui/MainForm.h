#pragma once

#include <QString>
#include <array>
#include <cstdint>

#include "document/DocumentView.h"

class QWidget;

// The name a user knows the device by, for the model byte it answered with.
QString DeviceModelName(uint8_t model);

// Makes the form of dialog 101 in `parent` from one table of its controls (number, kind, text,
// place, tooltip, Alt key), each named by its number, created disabled where the document sets
// its state, and fills `controls` with those. Tab goes through the controls across the top, the
// steps, then down the left column and the right one, ending at the donation link; every control
// with a text is reached by Alt and a letter of it. A control whose text needs more room than the
// form gives it grows (to its left when it stands alone at the right margin), the controls after
// it on its row move along, and the form grows to hold them.
// `deviceModel` is the model byte of the device that answered, which the form names.
QWidget* CreateMainForm(QWidget* parent, uint8_t deviceModel,
                        std::array<QWidget*, CONTROL_COUNT>& controls);
// The last control Tab reaches on the form.
inline constexpr const char* LAST_FORM_CONTROL = "1005";
