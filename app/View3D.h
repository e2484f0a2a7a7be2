// The view without its window: the picture, the view state and the formula
// variables that one surface job works on. The Qt window TDraw3D extends it;
// the command line and the tests use it alone.
#pragma once

#include "expr/FormulaVariables.h"
#include "render/Picture.h"
#include "render/ViewTransform.h"

namespace zeroset {

class TView3D {
public:
    TPicture Picture;
    TViewState View;
    TFormulaVariables Variables;
};

} // namespace zeroset
