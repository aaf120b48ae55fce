// Enabling and disabling a control without letting the focus wander. Qt hands the focus of a
// control being disabled to the next one in the tab chain, often a text field whose text it
// then selects, so the user's next key would replace it. Here the focus stays on the page
// while the control is disabled, and returns to the control when it is enabled again, unless
// the user has moved it meanwhile.
#pragma once

class QWidget;

void SetEnabledKeepingFocus(QWidget* control, bool enabled);
