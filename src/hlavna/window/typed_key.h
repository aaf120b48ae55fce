// Key filters of edit fields that accept only some characters.
#pragma once

class QKeyEvent;

// True when the key press types one character that `accepts` refuses; the field should then
// never see it. Keys that type nothing (arrows, Home, Delete), focus moves and shortcuts
// (Ctrl+C, Ctrl+A) are editing, not typing, and are never refused.
// Enter on either keyboard block.
bool IsEnterKey(const QKeyEvent* key);

bool RejectsTypedCharacter(const QKeyEvent* key, bool (*accepts)(char));
