#include "LocationSort.h"

#include <QLocale>

namespace LocationSort {

QCollator nameCollator()
{
    QCollator collator{QLocale()};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace LocationSort
