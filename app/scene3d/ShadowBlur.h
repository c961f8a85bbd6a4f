#pragma once

class QImage;

namespace PlanSheet {

// A blur of roughly `radius` pixels of a premultiplied 32-bit image: two box
// passes each way, in place. The plan sheet softens its structures' shadows
// with it on every frame that draws them.
void boxBlur(QImage &image, int radius);

} // namespace PlanSheet
