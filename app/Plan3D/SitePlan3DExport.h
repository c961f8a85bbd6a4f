#pragma once

#include "ExtrudedText.h"
#include "UsdzArchive.h"
#include "scene3d/Scene3DGeometry.h"

#include <QHash>
#include <QList>
#include <QString>

#include <qcorotask.h>

#include <stdexcept>

// The 3D plan as a USDZ file for AR viewers: the same geometry as the 3D view,
// one mesh per structure with normals, texture coordinates and a preview
// surface material, the ground as two flat planes and PNG textures.
namespace SitePlan3DExport {

// The description is the English text; the screen translates it.
class ExportError : public std::runtime_error
{
public:
    enum Kind { NoStructures, WriteFailed, TooLarge };
    explicit ExportError(Kind kind);
    Kind kind() const { return m_kind; }
    static QString text(Kind kind);

private:
    Kind m_kind;
};

// The letters of each label text, by text (ExtrudedText::outline).
using LabelLetters = QHash<QString, QList<QPolygonF>>;
// The letters of the labels the areas' structures may carry. Reads fonts: call
// it on the GUI thread.
LabelLetters labelLetters(const QList<PlanArea> &areas);
// The package's root layer: USDA text. A label whose letters are not in
// `letters` has them made here, on the calling thread.
QString usda(const Build &build, const LabelLetters &letters = {});
// A label's letters, extruded, centred on their bounds and at the scene's scale
// (the text lies in X and Y, facing +Z, before the label turns it flat).
ExtrudedText::Mesh labelMesh(const QList<QPolygonF> &letters);
// The whole package: the root layer first, then the textures it names.
QList<UsdzArchive::Entry> packageEntries(const Build &build, const LabelLetters &letters = {});
// The trimmed name, or "Site-Plan" when nothing is left.
QString fileStem(const QString &fileName);
// Builds and writes off the main thread into a fresh folder
// <temp>/site-plan-ar/<uuid>/<name>.usdz; returns the file's path. Throws
// ExportError, or std::runtime_error when the folder cannot be made.
QCoro::Task<QString> makeUSDZ(QList<PlanArea> areas, double aspect, QString fileName);
// The synchronous part of makeUSDZ, for any thread.
QString write(const Build &build, const QString &fileName, const LabelLetters &letters = {});

} // namespace SitePlan3DExport
