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
    TPicture Picture;            // the picture a job paints and saves
    TViewState View;             // the 2-D window and the viewpoint (SetWindow, SetPerspective)
    TFormulaVariables Variables; // X, Y, Z (the node being sampled) and K, N, R, S, T
};

} // namespace zeroset
