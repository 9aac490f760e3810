#include "dct3d/thresholdPresets.h"

#include <cmath>

namespace {

// What the tuning fixed of every table: row 0, entries (0, 0) to (0, 7), and
// the diagonal, entries (1, 1) to (7, 7). By symmetry row 0 is also column 0.
struct Profile {
    float row[8];
    float diag[7];
};

// clang-format off
const Profile kProfiles[kThresholdSets][kThresholdBands] = {
    {{{0.384095f, 0.51604f, 0.656079f, 0.817125f, 0.912466f, 0.982634f, 0.984856f, 0.982796f},
      {0.624261f, 0.802236f, 0.960139f, 0.997907f, 1.01092f, 0.985056f, 0.997697f}},
     {{0.1404f, 0.196882f, 0.260013f, 0.309568f, 0.319728f, 0.297278f, 0.25631f, 0.218818f},
      {0.236915f, 0.302281f, 0.306182f, 0.260218f, 0.191531f, 0.137543f, 0.102529f}},
     {{0.066051f, 0.092688f, 0.121613f, 0.145272f, 0.149854f, 0.130934f, 0.106335f, 0.084784f},
      {0.112201f, 0.138856f, 0.13812f, 0.11073f, 0.075121f, 0.049101f, 0.032571f}},
     {{0.118704f, 0.112589f, 0.105179f, 0.091579f, 0.079647f, 0.06428f, 0.051014f, 0.040547f},
      {0.105719f, 0.091626f, 0.074182f, 0.05587f, 0.034894f, 0.022217f, 0.01365f}}},
    {{{0.298216f, 0.414296f, 0.535672f, 0.639363f, 0.68248f, 0.671404f, 0.625045f, 0.584135f},
      {0.496328f, 0.634003f, 0.651498f, 0.581666f, 0.477678f, 0.389779f, 0.341486f}},
     {{0.131421f, 0.186318f, 0.241842f, 0.289536f, 0.300299f, 0.263332f, 0.214744f, 0.17637f},
      {0.225003f, 0.283219f, 0.281477f, 0.222808f, 0.154966f, 0.101692f, 0.066362f}},
     {{0.06377f, 0.091372f, 0.119766f, 0.141583f, 0.146143f, 0.127243f, 0.101819f, 0.081526f},
      {0.112118f, 0.139076f, 0.137429f, 0.105657f, 0.071848f, 0.045054f, 0.028169f}},
     {{0.118254f, 0.111276f, 0.104825f, 0.092036f, 0.079489f, 0.064036f, 0.049726f, 0.039294f},
      {0.1039f, 0.092147f, 0.072639f, 0.052373f, 0.034993f, 0.022055f, 0.013457f}}},
    {{{0.158894f, 0.242897f, 0.299591f, 0.289086f, 0.218306f, 0.138892f, 0.070795f, 0.029961f},
      {0.282998f, 0.296083f, 0.193685f, 0.080067f, 0.0246f, 0.006205f, 0.001116f}},
     {{0.111583f, 0.161928f, 0.213011f, 0.240468f, 0.229388f, 0.174084f, 0.119205f, 0.076064f},
      {0.191406f, 0.228334f, 0.199521f, 0.136975f, 0.071416f, 0.033349f, 0.013218f}},
     {{0.061778f, 0.088886f, 0.117118f, 0.136137f, 0.136693f, 0.114091f, 0.087246f, 0.064388f},
      {0.107786f, 0.13345f, 0.12486f, 0.095551f, 0.05948f, 0.033733f, 0.018998f}},
     {{0.115249f, 0.110519f, 0.103438f, 0.091475f, 0.077876f, 0.062477f, 0.048734f, 0.037711f},
      {0.104146f, 0.089578f, 0.07139f, 0.051616f, 0.033822f, 0.020481f, 0.012056f}}},
    {{{0.107559f, 0.159843f, 0.169373f, 0.124728f, 0.062977f, 0.027341f, 0.015949f, 0.007406f},
      {0.166623f, 0.120466f, 0.043868f, 0.008595f, 0.001594f, 0.000438f, 9.1e-05f}},
     {{0.08782f, 0.132802f, 0.171197f, 0.175728f, 0.143737f, 0.098375f, 0.055667f, 0.025848f},
      {0.153545f, 0.17363f, 0.128676f, 0.065731f, 0.023858f, 0.007058f, 0.001531f}},
     {{0.057197f, 0.083596f, 0.108982f, 0.125203f, 0.121425f, 0.097394f, 0.069934f, 0.046728f},
      {0.098709f, 0.12079f, 0.109787f, 0.073792f, 0.044805f, 0.021961f, 0.009992f}},
     {{0.117318f, 0.109739f, 0.1026f, 0.089742f, 0.074446f, 0.06086f, 0.046367f, 0.035329f},
      {0.104702f, 0.092212f, 0.069622f, 0.047742f, 0.031675f, 0.018079f, 0.010607f}}},
    {{{0.078303f, 0.105504f, 0.09068f, 0.049295f, 0.016789f, 0.009606f, 0.007752f, 0.004601f},
      {0.096234f, 0.045593f, 0.008865f, 0.001212f, 0.000306f, 0.000147f, 3.9e-05f}},
     {{0.071988f, 0.109893f, 0.132754f, 0.124308f, 0.08973f, 0.04792f, 0.023062f, 0.008649f},
      {0.127487f, 0.125318f, 0.070361f, 0.024964f, 0.006492f, 0.001337f, 0.000205f}},
     {{0.051252f, 0.075418f, 0.098636f, 0.112008f, 0.102134f, 0.078491f, 0.051982f, 0.031471f},
      {0.091037f, 0.111538f, 0.093527f, 0.058073f, 0.029865f, 0.012224f, 0.004359f}},
     {{0.113833f, 0.106215f, 0.099651f, 0.087098f, 0.072147f, 0.056337f, 0.042912f, 0.031833f},
      {0.099653f, 0.085137f, 0.065316f, 0.045536f, 0.028482f, 0.015734f, 0.008286f}}},
};
// clang-format on

// Log-linear interpolation of eight samples at a real position (clamped to
// 0..7): the tables fall over orders of magnitude at high frequencies, and a
// geometric mean of two positive values stays positive and follows such a
// fall better than an arithmetic one.
double sampleLog(const double (&v)[8], double pos)
{
    if (pos <= 0.0)
        return v[0];
    if (pos >= 7.0)
        return v[7];
    const int i = static_cast<int>(pos);
    const double f = pos - i;
    return std::exp((1.0 - f) * std::log(v[i]) + f * std::log(v[i + 1]));
}

// The entries off row 0, column 0 and the diagonal follow one rule. For entry
// (u, v) with a = min(u, v) and b = max(u, v), at radial frequency
// rho = sqrt(a^2 + b^2) and angle theta = atan2(a, b) in [0, pi/4]:
//   R = the row-0 profile at position rho,
//   D = the diagonal profile at position rho / sqrt(2) (entry (k, k) lies at
//       radius k sqrt(2)),
//   entry = exp((1 - s) ln R + s ln D) with s = theta / (pi/4).
// Both profiles are sampled log-linearly and held at their last entry beyond
// 7. The rule keeps every table symmetric and positive, gives back row 0 at
// s = 0 and the diagonal at s = 1, and varies smoothly in between.
void fillTable(const Profile& p, float* t)
{
    double row[8], diag[8];
    for (int k = 0; k < 8; ++k)
        row[k] = p.row[k];
    diag[0] = p.row[0];
    for (int k = 1; k < 8; ++k)
        diag[k] = p.diag[k - 1];
    const double quarter = std::atan(1.0);
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            const int a = u < v ? u : v, b = u < v ? v : u;
            float value;
            if (a == 0)
                value = p.row[b];
            else if (a == b)
                value = static_cast<float>(diag[a]);
            else {
                const double rho = std::sqrt(double(a * a + b * b));
                const double s = std::atan2(double(a), double(b)) / quarter;
                const double r = sampleLog(row, rho), d = sampleLog(diag, rho / std::sqrt(2.0));
                value = static_cast<float>(std::exp((1.0 - s) * std::log(r) + s * std::log(d)));
            }
            t[8 * u + v] = value;
        }
}

struct Presets {
    float data[kThresholdSets * kThresholdBands * 64];
    Presets()
    {
        for (int s = 0; s < kThresholdSets; ++s)
            for (int b = 0; b < kThresholdBands; ++b)
                fillTable(kProfiles[s][b], data + (s * kThresholdBands + b) * 64);
    }
};

} // namespace

const float* thresholdPresets()
{
    static const Presets presets;
    return presets.data;
}

void interpolateThresholds(float t, int band, float* table64)
{
    const float* all = thresholdPresets();
    auto set = [&](int s) { return all + (s * kThresholdBands + band) * 64; };
    if (t <= 0.0f || t > 2.0f) {
        const float* src = set(t <= 0.0f ? 0 : kThresholdSets - 1);
        for (int i = 0; i < 64; ++i)
            table64[i] = src[i];
        return;
    }
    // Segment k spans (k/2, (k+1)/2]; its upper end has weight 1.
    int k = 0;
    float w = 2.0f * t;
    if (t > 1.5f) {
        k = 3;
        w = 2.0f * (t - 1.5f);
    } else if (t > 1.0f) {
        k = 2;
        w = 2.0f * (t - 1.0f);
    } else if (t > 0.5f) {
        k = 1;
        w = 2.0f * (t - 0.5f);
    }
    const float* lower = set(k);
    const float* upper = set(k + 1);
    for (int i = 0; i < 64; ++i)
        table64[i] = lower[i] * (1.0f - w) + upper[i] * w;
}
