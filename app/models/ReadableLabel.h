#pragma once

#include <QString>

// The readable form of a backend key or value ("ready_for_entry" -> "Ready For Entry").
// Underscores become spaces. A text that already holds a space only gets its first
// character upper-cased ("late flower" -> "Late flower"); otherwise every word
// starts upper-case and continues lower-case ("ABC123" -> "Abc123"). A new word
// starts only after white space.
QString readableLabel(const QString &text);
