#pragma once

#include "handlers/PlanReader.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QRect>
#include <QString>
#include <QStringList>

// Site plan drawings made to try the plan reader on: boxed rooms with printed
// labels in a chosen font, size and case, with or without what a sheet
// carries besides its rooms (border, title block, legend, scale bar, north
// arrow, dimensions). The tests use a table of them; the reader's bench lays
// out many more from seeds, kept apart from the tests.
namespace PlanDrawings {

struct Room
{
    QString label;     // as printed (already in the sheet's case)
    QString type;      // the space type the label names ("other" when none)
    QRect rect;        // pixels of the sheet
    QString dimension; // printed under the label when not empty ("40' x 60'")
};

struct Sheet
{
    QSize size{1200, 800};
    QString family = QStringLiteral("DejaVu Sans");
    bool bold = false;
    int textPixels = 28; // the labels' font size in pixels
    bool border = false;
    bool titleBlock = false;
    bool titleTable = false; // the title block divided into cells
    QStringList titleLines;  // the title block's lines; a standard block when empty
    bool scaleBar = false;
    bool northArrow = false;
    bool legend = false;
    QList<Room> rooms;
};

// A label and the space type its words name.
struct Label
{
    QString text;
    QString type;
};

// Labels whose words name a type, and a few that name none.
const QList<Label> &labels();

// `rooms` laid out in a grid on the part of the sheet its furniture leaves
// free, each labelled in `upperCase` or as written; a bed nested in the room
// when `nestedBed`.
Sheet laidOut(Sheet sheet, const QList<Label> &rooms, bool upperCase, bool nestedBed = false);

// A sheet chosen from `seed`: size, font, case, furniture and rooms.
Sheet generated(quint32 seed);

QImage draw(const Sheet &sheet);
QByteArray encoded(const QImage &image, const char *format = "PNG");

// How a reading compares with what was drawn.
struct Check
{
    int rooms = 0;          // rooms drawn
    int found = 0;          // rooms with an area on their outline
    int exact = 0;          // labels read exactly (case and spacing aside)
    int typed = 0;          // labels naming a type, read with that type
    int typeNamed = 0;      // labels naming a type
    int strays = 0;         // areas on no drawn room (furniture proposed as a space)
    int furnitureNames = 0; // areas named with a title block's or legend's words
    QStringList misses;     // what differed, for a failure message
};
Check check(const Sheet &sheet, const PlanReader::Result &read);

} // namespace PlanDrawings

Q_DECLARE_METATYPE(PlanDrawings::Sheet)
