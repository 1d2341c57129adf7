// Sine and cosine that give the same bits with every compiler and maths
// library: the targets' paths must not move a pixel between builds.
#pragma once

namespace exacttrig {

// Correctly rounded (barring cases closer to a rounding boundary than
// 2^-100) for |x| up to a few thousand radians; built from IEEE additions
// and multiplications alone.
double Sin(double x);
double Cos(double x);

}  // namespace exacttrig
