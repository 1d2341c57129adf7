// Sine and cosine that give the same bits with every compiler and maths
// library: the targets' paths must not move a pixel between builds.
#pragma once

#include <cstdint>

namespace exacttrig {

// Correctly rounded (barring cases closer to a rounding boundary than
// 2^-100) for |x| up to a few thousand radians; built from IEEE additions
// and multiplications alone. Each value is kept once computed.
double Sin(double x);
double Cos(double x);

// ComputeSin and ComputeCos below: the same values, computed each time; the
// compiler can evaluate them (the curves' tables are built so). In an unnamed namespace, so that each file
// has its own copy, compiled with its own flags: the run-time Sin and Cos
// are in a file built without fused multiply-adds, which the error-free
// steps cannot have; a constant evaluation never fuses.
namespace {

// An unevaluated sum hi + lo with |lo| <= ulp(hi) / 2: about 106 bits.
struct Dd {
  double hi, lo;
};

constexpr Dd TwoSum(double a, double b) {
  const double s = a + b;
  const double v = s - a;
  return {s, (a - (s - v)) + (b - v)};
}

constexpr Dd QuickTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// Dekker's product: splits each factor into 26-bit halves.
constexpr Dd TwoProduct(double a, double b) {
  constexpr double kSplit = 134217729.0;  // 2^27 + 1
  const double p = a * b;
  const double ta = kSplit * a, tb = kSplit * b;
  const double ah = ta - (ta - a), bh = tb - (tb - b);
  const double al = a - ah, bl = b - bh;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

constexpr Dd Add(Dd a, Dd b) {
  Dd s = TwoSum(a.hi, b.hi);
  const Dd t = TwoSum(a.lo, b.lo);
  s.lo += t.hi;
  s = QuickTwoSum(s.hi, s.lo);
  s.lo += t.lo;
  return QuickTwoSum(s.hi, s.lo);
}

constexpr Dd Multiply(Dd a, Dd b) {
  Dd p = TwoProduct(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return QuickTwoSum(p.hi, p.lo);
}

// pi / 2 in three parts, about 160 bits.
constexpr double kHalfPi1 = 0x1.921fb54442d18p+0;
constexpr double kHalfPi2 = 0x1.1a62633145c07p-54;
constexpr double kHalfPi3 = -0x1.f1976b7ed8fbcp-110;

// x - k pi/2 with |result| <= pi/4, and k mod 4.
constexpr Dd Reduce(double x, int& quadrant) {
  const double k = static_cast<double>(static_cast<int64_t>(x * 0x1.45f306dc9c883p-1 + (x < 0 ? -0.5 : 0.5)));
  quadrant = static_cast<int>(static_cast<int64_t>(k) & 3);
  // k is small, so each k * part is exact in two doubles.
  Dd r = TwoSum(x, 0.0);
  const Dd p1 = TwoProduct(k, kHalfPi1);
  const Dd p2 = TwoProduct(k, kHalfPi2);
  r = Add(r, {-p1.hi, -p1.lo});
  r = Add(r, {-p2.hi, -p2.lo});
  r = Add(r, {-(k * kHalfPi3), 0.0});
  return r;
}

// a / b for a small integer b, to double-double precision.
constexpr Dd Divide(Dd a, double b) {
  const double q1 = a.hi / b;
  const Dd p = TwoProduct(q1, b);
  const Dd rest = Add(a, {-p.hi, -p.lo});
  const double q2 = rest.hi / b;
  return QuickTwoSum(q1, q2);
}

// sum of (-1)^i r^(2i+first) / (2i+first)!, first 1 for sine, 0 for cosine.
constexpr Dd Series(Dd r, int first) {
  const Dd r2 = Multiply(r, r);
  Dd term = first == 1 ? r : Dd{1.0, 0.0};
  Dd sum = term;
  for (int n = first + 2; n <= 31; n += 2) {
    term = Divide(Multiply(term, r2), static_cast<double>(n) * static_cast<double>(n - 1));
    term = {-term.hi, -term.lo};
    sum = Add(sum, term);
  }
  return sum;
}

constexpr double Result(Dd value) { return value.hi + value.lo; }

constexpr double ComputeSin(double x) {
  if (x == 0) return x;  // keeps the sign of -0
  int quadrant = 0;
  const Dd r = Reduce(x, quadrant);
  switch (quadrant) {
    case 0: return Result(Series(r, 1));
    case 1: return Result(Series(r, 0));
    case 2: return -Result(Series(r, 1));
    default: return -Result(Series(r, 0));
  }
}

constexpr double ComputeCos(double x) {
  int quadrant = 0;
  const Dd r = Reduce(x, quadrant);
  switch (quadrant) {
    case 0: return Result(Series(r, 0));
    case 1: return -Result(Series(r, 1));
    case 2: return -Result(Series(r, 0));
    default: return Result(Series(r, 1));
  }
}

}  // namespace

}  // namespace exacttrig
