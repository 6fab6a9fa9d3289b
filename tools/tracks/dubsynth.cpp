// dubsynth: renders one of the six library tracks as 16-bit stereo PCM WAV.
//
//   dubsynth <track 1..6> <out.wav>
//   dubsynth --notes <track 1..6>     the bars and the lead's notes, as text
//
// Everything is computed from the track's arrangement and a fixed seed with
// our own random generator and plain IEEE double arithmetic, so the same
// binary always writes the same bytes. Build without -ffast-math and with
// -ffp-contract=off (tools/make-tracks.sh does).
//
// Signal flow: each note is rendered straight into a mix bus (dry stereo plus
// a mono echo send and a mono reverb send); then a ping-pong tape echo and the
// track's reverb (a plate, a room or a spring, see Room) are run over the sends; the dry mix
// passes a low-pass that dub sections sweep; the returns and a low tape-hiss
// and room floor are summed, and the master is normalised to -15.6 LUFS
// (ITU-R BS.1770 gating; the MP3 then reads about -16) with a look-ahead peak
// limiter holding samples under -3.4 dBFS (less for a track with headroom) so
// the decoded MP3 stays below -1 dBTP. The file ends 0.8 s after the fade-out falls under -60 dBFS.
//
// For mix checks, DUBSYNTH_SOLO (see on()) renders only some instrument groups.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int SR = 44100;
constexpr double PI = 3.14159265358979323846;
constexpr double TARGET_LUFS = -15.6;           // lame's encoding costs about 0.4 LU
constexpr double CEILING = 0.6760829753919818;  // -3.4 dBFS: the MP3 decoder's overshoot stays under -1

// ---------------------------------------------------------------- helpers

struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    uint64_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 2685821657736338717ull;
    }
    double uni() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double sym() { return uni() * 2.0 - 1.0; }
    int below(int n) { return static_cast<int>(uni() * n); }
};

double mtof(double m) { return 440.0 * std::pow(2.0, (m - 69.0) / 12.0); }
double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
    double run(double x) {
        double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
    static Biquad make(double b0, double b1, double b2, double a0, double a1, double a2) {
        Biquad q;
        q.b0 = b0 / a0;
        q.b1 = b1 / a0;
        q.b2 = b2 / a0;
        q.a1 = a1 / a0;
        q.a2 = a2 / a0;
        return q;
    }
    static Biquad lowpass(double f, double Q) {
        double w = 2 * PI * f / SR, c = std::cos(w), al = std::sin(w) / (2 * Q);
        return make((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + al, -2 * c, 1 - al);
    }
    static Biquad highpass(double f, double Q) {
        double w = 2 * PI * f / SR, c = std::cos(w), al = std::sin(w) / (2 * Q);
        return make((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + al, -2 * c, 1 - al);
    }
    static Biquad bandpass(double f, double Q) {  // 0 dB at the centre
        double w = 2 * PI * f / SR, c = std::cos(w), al = std::sin(w) / (2 * Q);
        return make(al, 0, -al, 1 + al, -2 * c, 1 - al);
    }
    static Biquad highshelf(double f, double Q, double gainDb) {
        double A = std::pow(10.0, gainDb / 40.0), w = 2 * PI * f / SR, c = std::cos(w);
        double al = std::sin(w) / (2 * Q), sa = 2 * std::sqrt(A) * al;
        return make(A * ((A + 1) + (A - 1) * c + sa), -2 * A * ((A - 1) + (A + 1) * c),
                    A * ((A + 1) + (A - 1) * c - sa), (A + 1) - (A - 1) * c + sa, 2 * ((A - 1) - (A + 1) * c),
                    (A + 1) - (A - 1) * c - sa);
    }
};

// State-variable low-pass (trapezoidal, stays stable while its cutoff moves).
struct Svf {
    double ic1 = 0, ic2 = 0, g = 0, k = 1;
    void set(double f, double Q) {
        g = std::tan(PI * std::min(f, 0.45 * SR) / SR);
        k = 1.0 / Q;
    }
    double lp(double x) {
        double a1 = 1 / (1 + g * (g + k)), a2 = g * a1, a3 = g * a2;
        double v3 = x - ic2, v1 = a1 * ic1 + a2 * v3, v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        return v2;
    }
};

struct OnePole {
    double a, z = 0;
    explicit OnePole(double f) : a(1.0 - std::exp(-2 * PI * f / SR)) {}
    double lp(double x) { return z += a * (x - z); }
    double hp(double x) { return x - lp(x); }
};

// ---------------------------------------------------------------- mix bus

struct Send {
    double pan = 0, echo = 0, verb = 0;
};

struct Bus {
    std::vector<float> l, r, echo, verb;
    explicit Bus(size_t n) : l(n), r(n), echo(n), verb(n) {}
    size_t size() const { return l.size(); }
};

// One voice writes through a Tap: constant-power pan and the two sends.
struct Tap {
    Bus& bus;
    size_t i0;
    double gl, gr, ge, gv;
    Tap(Bus& b, double t, const Send& s) : bus(b) {
        i0 = t <= 0 ? 0 : static_cast<size_t>(t * SR + 0.5);
        double p = (std::clamp(s.pan, -1.0, 1.0) + 1) * PI / 4;
        gl = std::cos(p);
        gr = std::sin(p);
        ge = s.echo;
        gv = s.verb;
    }
    size_t len = 0;  // when set, the last 5 ms fade out so a cut-off tail does not click
    bool put(size_t k, double x) {
        size_t i = i0 + k;
        if (i >= bus.size()) return false;
        const size_t fade = SR / 200;
        if (len > fade && k + fade > len) x *= static_cast<double>(len - k) / fade;
        bus.l[i] += static_cast<float>(x * gl);
        bus.r[i] += static_cast<float>(x * gr);
        bus.echo[i] += static_cast<float>(x * ge);
        bus.verb[i] += static_cast<float>(x * gv);
        return true;
    }
};

// Plays one voice of `seconds` at t through a Tap: sample(tt) is its output tt seconds in. The
// voice stops early where the bus ends.
template <class Sample>
void play(Bus& bus, double t, const Send& s, double seconds, Sample sample) {
    Tap tap(bus, t, s);
    const int n = static_cast<int>(seconds * SR);
    tap.len = n;
    for (int k = 0; k < n; ++k)
        if (!tap.put(k, sample(static_cast<double>(k) / SR))) break;
}

// ---------------------------------------------------------------- drums

// Each track tunes its own kit.
enum Backbeat { CROSS_STICK, SNARE, BOTH };
enum Perc { SHAKER, CONGAS, WOODBLOCK };
struct Kit {
    double kickPitch = 48, kickDecay = 0.2, kickClick = 0.35;
    double rimTune = 1.0;
    double snareTune = 1.0, snareDecay = 0.11;
    double hatCut = 7200, hatDecay = 0.035;
    double hatMetal = 4.3;       // the spread of the hat's square-wave bank: its metal
    int backbeat = CROSS_STICK;  // what plays with the kick on the drop
    int perc = SHAKER;           // the hand percussion of 'C' bars
};

void kick(Bus& bus, Rng& rng, double t, double vel, const Send& s, const Kit& kit) {
    const double pitch = kit.kickPitch;
    Biquad click = Biquad::lowpass(3500, 0.7);
    double ph = 0;
    play(bus, t, s, 1.1, [&](double tt) {
        double f = pitch + 105 * std::exp(-tt / 0.028);
        ph += 2 * PI * f / SR;
        double env = (1 - std::exp(-tt / 0.0012)) * std::exp(-tt / kit.kickDecay);
        double x = std::sin(ph) * env + click.run(rng.sym()) * std::exp(-tt / 0.0025) * kit.kickClick;
        return std::tanh(1.6 * x) / std::tanh(1.6) * vel;
    });
}

void rim(Bus& bus, Rng& rng, double t, double vel, const Send& s, double tune = 1.0) {
    Biquad bp = Biquad::bandpass(2900 * tune, 1.6);
    play(bus, t, s, 0.12, [&](double tt) {
        double x = std::sin(2 * PI * 1720 * tune * tt) * std::exp(-tt / 0.011) * 0.45 +
                   std::sin(2 * PI * 545 * tune * tt) * std::exp(-tt / 0.02) * 0.55 +
                   bp.run(rng.sym()) * std::exp(-tt / 0.009) * 1.4;
        return x * vel;
    });
}

void snare(Bus& bus, Rng& rng, double t, double vel, const Send& s, const Kit& kit) {
    const double tune = kit.snareTune;
    Biquad hp = Biquad::highpass(1400 * tune, 0.7);
    play(bus, t, s, 0.6, [&](double tt) {
        double x = std::sin(2 * PI * 188 * tune * tt) * std::exp(-tt / 0.045) * 0.55 +
                   std::sin(2 * PI * 331 * tune * tt) * std::exp(-tt / 0.03) * 0.3 +
                   hp.run(rng.sym()) * std::exp(-tt / kit.snareDecay) * 0.6;
        return x * vel;
    });
}

void hat(Bus& bus, Rng& rng, double t, double vel, double decay, const Send& s, double cut, double metal) {
    static const double F[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    Biquad hp = Biquad::highpass(cut, 0.8), hp2 = Biquad::highpass(cut, 0.8);
    play(bus, t, s, decay * 6 + 0.01, [&](double tt) {
        double m = 0;
        for (double f : F) m += std::sin(2 * PI * f * metal * tt) > 0 ? 1 : -1;
        double x = hp2.run(hp.run(m * 0.3 + rng.sym() * 0.7));
        double env = (1 - std::exp(-tt / 0.0006)) * std::exp(-tt / decay);
        return x * env * vel;
    });
}

void cymbal(Bus& bus, Rng& rng, double t, double vel, const Send& s) {
    Biquad hp = Biquad::highpass(4200, 0.7), lp = Biquad::lowpass(11000, 0.7);
    play(bus, t, s, 3.0, [&](double tt) {
        double m = std::sin(2 * PI * 3311 * tt + 2.5 * std::sin(2 * PI * 5123 * tt));
        double x = lp.run(hp.run(rng.sym() + 0.4 * m));
        double env = (1 - std::exp(-tt / 0.002)) * std::exp(-tt / 0.55);
        return x * env * vel;
    });
}

void shaker(Bus& bus, Rng& rng, double t, double vel, const Send& s) {
    Biquad bp = Biquad::bandpass(6800, 1.2);
    play(bus, t, s, 0.16, [&](double tt) {
        double env = (1 - std::exp(-tt / 0.008)) * std::exp(-tt / 0.035);
        return bp.run(rng.sym()) * env * vel * 1.5;
    });
}

void tom(Bus& bus, Rng& rng, double t, double f0, double vel, const Send& s) {
    Biquad lp = Biquad::lowpass(2500, 0.7);
    double ph = 0;
    play(bus, t, s, 1.0, [&](double tt) {
        ph += 2 * PI * f0 * (1 + 0.45 * std::exp(-tt / 0.03)) / SR;
        double x = std::sin(ph) * std::exp(-tt / 0.2) + lp.run(rng.sym()) * std::exp(-tt / 0.01) * 0.3;
        return x * vel;
    });
}

// Hand drum: a skin that drops a little in pitch, a slap of noise on top.
void conga(Bus& bus, Rng& rng, double t, double f0, double vel, bool open, const Send& s) {
    Biquad bp = Biquad::bandpass(1800, 1.2);
    double ph = 0;
    play(bus, t, s, 0.5, [&](double tt) {
        ph += 2 * PI * f0 * (1 + 0.08 * std::exp(-tt / 0.015)) / SR;
        double x = std::sin(ph) * std::exp(-tt / (open ? 0.16 : 0.05)) +
                   bp.run(rng.sym()) * std::exp(-tt / 0.006) * (open ? 0.4 : 0.9);
        return x * vel;
    });
}

// Woodblock: two hollow modes, gone in a few tens of milliseconds.
void woodblock(Bus& bus, double t, double f0, double vel, const Send& s) {
    play(bus, t, s, 0.08, [&](double tt) {
        double x = std::sin(2 * PI * f0 * tt) * std::exp(-tt / 0.018) +
                   0.4 * std::sin(2 * PI * f0 * 2.76 * tt) * std::exp(-tt / 0.008);
        return x * std::min(1.0, tt / 0.0005) * vel;
    });
}

// ---------------------------------------------------------------- tonal voices

// Round electric bass: a few harmonics, brighter at the attack, softly driven.
void bass(Bus& bus, double t, double midi, double dur, double vel, double tone, double cut, const Send& s) {
    double f = mtof(midi), ph = 0;
    OnePole lp(cut);
    play(bus, t, s, dur + 0.3, [&](double tt) {
        ph += 2 * PI * f * (1 + 0.012 * std::exp(-tt / 0.012)) / SR;
        double env = std::min(1.0, tt / 0.005) * std::exp(-tt / 1.6);
        if (tt > dur) env *= std::exp(-(tt - dur) / 0.06);
        double br = tone * std::exp(-tt / 0.09) + 0.12;
        double x = std::sin(ph) + (0.3 + 0.35 * br) * std::sin(2 * ph) + 0.22 * br * std::sin(3 * ph) +
                   0.12 * br * std::sin(4 * ph);
        x = lp.lp(std::tanh(1.3 * x));
        return x * env * vel;
    });
}

// Karplus-Strong string with a fractional delay: rings for `sustain` s, is damped after dur.
void pluck(Bus& bus, Rng& rng, double t, double midi, double dur, double vel, double bright, double sustain,
           const Send& s) {
    double f = mtof(midi);
    double D = SR / f - 0.5;
    size_t M = static_cast<size_t>(D) + 4;
    std::vector<double> line(M);
    OnePole shape(500 + 7000 * bright);
    for (size_t k = 0; k < M; ++k) line[k] = shape.lp(rng.sym());
    double prev = 0;
    size_t w = 0;
    Biquad hp = Biquad::highpass(220, 0.7);
    double loop = std::pow(0.001, 1.0 / (sustain * f));  // -60 dB after `sustain` s
    double muted = std::pow(0.001, 1.0 / (0.035 * f));
    play(bus, t, s, dur + 0.12, [&](double tt) {
        double rp = static_cast<double>(w) + M - D;
        size_t i = static_cast<size_t>(rp);
        double fr = rp - i;
        double y = line[i % M] * (1 - fr) + line[(i + 1) % M] * fr;
        double g = tt < dur ? loop : muted;
        line[w] = g * 0.5 * (y + prev);
        prev = y;
        w = (w + 1) % M;
        double env = std::min(1.0, tt / 0.002);
        return hp.run(y) * env * vel;
    });
}

// Two-operator FM electric piano.
void epiano(Bus& bus, double t, double midi, double dur, double vel, const Send& s) {
    double f = mtof(midi);
    play(bus, t, s, dur + 0.15, [&](double tt) {
        double I = (1.6 * vel + 0.3) * std::exp(-tt / 0.22) + 0.25;
        double x = std::sin(2 * PI * f * tt + I * std::sin(2 * PI * f * tt)) +
                   0.12 * std::sin(2 * PI * f * 14 * tt) * std::exp(-tt / 0.02);
        double env = std::min(1.0, tt / 0.002) * std::exp(-tt / 1.1);
        if (tt > dur) env *= std::exp(-(tt - dur) / 0.03);
        return x * env * vel;
    });
}

// Tonewheel organ: nine drawbars (16' 5 1/3' 8' 4' 2 2/3' 2' 1 3/5' 1 1/3' 1'), key click, rotor wobble.
void organ(Bus& bus, Rng& rng, double t, double midi, double dur, double vel, const double* bars, const Send& s) {
    static const double R[9] = {0.5, 1.5, 1, 2, 3, 4, 5, 6, 8};
    double f = mtof(midi);
    double w[9];
    for (int j = 0; j < 9; ++j) w[j] = f * R[j] < 15000 ? bars[j] / 8.0 : 0;
    Biquad clickf = Biquad::bandpass(2500, 0.8);
    double ph = 0;
    play(bus, t, s, dur + 0.05, [&](double tt) {
        double ta = t + tt;
        ph += 2 * PI * f * (1 + 0.0025 * std::sin(2 * PI * 6.3 * ta)) / SR;
        double x = 0;
        for (int j = 0; j < 9; ++j)
            if (w[j] > 0) x += w[j] * std::sin(R[j] * ph);
        x *= 0.35 * (1 + 0.12 * std::sin(2 * PI * 6.3 * ta + 1.0));
        x += clickf.run(rng.sym()) * std::exp(-tt / 0.0025) * 0.25;
        double env = std::min(1.0, tt / 0.003);
        if (tt > dur) env *= std::exp(-(tt - dur) / 0.008);
        return std::tanh(x) * env * vel;
    });
}

enum Lead { NONE, MELODICA, HORNS, HARMONICA, GUITAR };

// Additive reed/brass voice; harmonic amplitudes are refreshed every 32 samples.
// `tone` scales the brightness (a lower horn in a section is darker, a track's
// lead may be darker than another's). Each note
// draws its own vibrato: rate and depth differ per note, the rate drifts and the
// depth swells, as a player's does.
void lead(Bus& bus, Rng& rng, double t, double midi, double fromMidi, double dur, double vel, int type, const Send& s,
          double tone = 1.0, double carve = 0.0) {
    double f = mtof(midi), f0 = mtof(fromMidi);
    const int H = 40;
    double amp[H + 1] = {0};
    double attack = type == HORNS ? 0.035 : type == GUITAR ? 0.003 : 0.025, rel = type == HORNS ? 0.06 : 0.09;
    double vibHz = (type == HARMONICA ? 5.8 : 5.2) * (0.82 + 0.3 * rng.uni());
    double vibDepth = (type == HARMONICA ? 0.006 : 0.0035) * (0.5 + 0.9 * rng.uni());
    double vibDelay = 0.1 + 0.25 * rng.uni(), driftHz = 0.3 + 0.6 * rng.uni(), driftPh = 2 * PI * rng.uni();
    double vph = 2 * PI * rng.uni();
    double glide = fromMidi != midi ? (type == MELODICA ? 0.02 : 0.045) : 0.0;
    if (type == HARMONICA && fromMidi == midi && dur > 0.3) {  // bend into long notes
        f0 = f * 0.9439;
        glide = 0.09;
    }
    Biquad breath = Biquad::bandpass(type == HARMONICA ? 3000 : 1800, 1.0);
    double ph = 0;
    int k = 0;  // samples played, for the refresh every 32
    play(bus, t, s, dur + rel * 5, [&](double tt) {
        double env = std::min(1.0, tt / attack);
        if (type == GUITAR) env *= 0.35 + 0.65 * std::exp(-tt / 0.5);  // a plucked string that sings on
        if (tt > dur) env *= std::exp(-(tt - dur) / rel);
        double fc = f;
        if (glide > 0 && tt < glide) fc = f0 * std::pow(f / f0, tt / glide);
        double drift = std::sin(2 * PI * driftHz * tt + driftPh);
        double vd = vibDepth * std::min(1.0, std::max(0.0, (tt - vibDelay) / 0.35)) * (1 + 0.35 * drift);
        vph += 2 * PI * vibHz * (1 + 0.12 * drift) / SR;
        fc *= 1 + vd * std::sin(vph);
        if (k++ % 32 == 0) {
            double cut;
            if (type == HORNS)
                cut = (500 + 1300 * std::min(1.0, tt / 0.08) * (0.75 + 0.25 * std::exp(-tt / 0.3))) * tone;
            else if (type == HARMONICA)
                cut = 1400 * tone;
            else if (type == GUITAR)  // bright at the pick, then round
                cut = (600 + 1100 * std::exp(-tt / 0.12)) * tone;
            else
                cut = 1200 * tone;
            for (int h = 1; h <= H; ++h) {
                double fh = fc * h;
                if (fh > 16000) {
                    amp[h] = 0;
                    continue;
                }
                double a = 1.0 / h;
                if (type == MELODICA && h % 2 == 0) a *= 0.55;
                if (type == HARMONICA && h % 2 == 0) a *= 0.3;
                if (type == GUITAR) a /= std::sqrt(h);
                if (fh > cut) a *= std::exp(-(fh - cut) / (cut * 0.45));
                if (carve > 0) {  // a dip about 2 kHz, an octave either side: the skank's room
                    double o = std::log2(fh / 2000.0);
                    a *= dbToGain(-carve * std::exp(-o * o));
                }
                amp[h] = a;
            }
        }
        ph += 2 * PI * fc / SR;
        if (ph > 2 * PI) ph -= 2 * PI;
        double s1 = std::sin(ph), c2 = 2 * std::cos(ph), sp = 0, sc = s1, x = 0;
        for (int h = 1; h <= H; ++h) {
            x += amp[h] * sc;
            double sn = c2 * sc - sp;
            sp = sc;
            sc = sn;
        }
        double trem = type == HARMONICA ? 1 + 0.15 * std::sin(vph) : 1;
        x = x * 0.45 * trem + breath.run(rng.sym()) * 0.06;
        return x * env * vel;
    });
}

// Dub siren: a sine whose pitch is thrown by a fast triangle and a slow rise.
void siren(Bus& bus, double t, double dur, double vel, double rate, const Send& s) {
    double ph = 0;
    play(bus, t, s, dur, [&](double tt) {
        double lfo = std::fabs(std::fmod(tt * rate, 1.0) * 2 - 1);
        double f = 520 * std::pow(2.0, 0.9 * lfo + 0.6 * tt / dur);
        ph += 2 * PI * f / SR;
        double env = std::min(1.0, tt / 0.02) * std::min(1.0, (dur - tt) / 0.05);
        double x = std::sin(ph) + 0.2 * std::sin(3 * ph);
        return x * env * vel;
    });
}

// ---------------------------------------------------------------- effects

// Ping-pong tape echo with filtered, softly saturated feedback.
void echo(Bus& bus, std::vector<float>& outL, std::vector<float>& outR, double delaySec,
          const std::vector<float>& feedback) {
    size_t n = bus.size(), D = static_cast<size_t>(delaySec * SR + 0.5);
    std::vector<double> dl(D), dr(D);
    size_t p = 0;
    OnePole lp(2600), hp(180), lp2(2600), hp2(180);
    for (size_t i = 0; i < n; ++i) {
        double yl = dl[p], yr = dr[p];
        double fb = feedback[i];
        dl[p] = std::tanh(hp.hp(lp.lp(bus.echo[i] + fb * yr)));
        dr[p] = std::tanh(hp2.hp(lp2.lp(fb * yl)));
        p = (p + 1) % D;
        outL[i] = static_cast<float>(yl);
        outR[i] = static_cast<float>(yr);
    }
}

// The reverb: each track has a room of its own. A plate is dense and bright
// from the first moment (diffusers, then eight damped combs); a room speaks
// first in a few early reflections off its walls, then a short tail; a spring
// tank is two dispersive loops per side, whose every pass comes back smeared
// into a chirp, band-limited as a real tank is.
enum RoomKind { ROOM, PLATE, SPRING };
struct Room {
    int kind = PLATE;
    double decay = 1.2;             // s for the tail to fall 60 dB
    double size = 1.0;              // scales every delay: the room's walls, the plate's or spring's length
    double damp = 0.35;             // high-frequency loss on each pass
    double pre = 0.018, low = 250;  // pre-delay (s) and the low end left out (Hz)
    double energy = 2.0;            // dB, the impulse response's energy: the return's level
};

struct Comb {
    std::vector<double> b;
    size_t i = 0;
    double store = 0;
    explicit Comb(size_t n) : b(n) {}
    double run(double x, double fb, double damp) {
        double y = b[i];
        store = y * (1 - damp) + store * damp;
        b[i] = x + store * fb;
        i = (i + 1) % b.size();
        return y;
    }
};
struct Allpass {
    std::vector<double> b;
    size_t i = 0;
    double g;
    explicit Allpass(size_t n, double gain = 0.5) : b(n), g(gain) {}
    double run(double x) {  // Freeverb's form at 0.5, a true allpass otherwise
        double y = b[i];
        if (g == 0.5) {
            b[i] = x + y * 0.5;
            i = (i + 1) % b.size();
            return y - x;
        }
        double v = x + g * y;
        b[i] = v;
        i = (i + 1) % b.size();
        return y - g * v;
    }
};
// First-order allpass: a delay that depends on frequency, the spring's dispersion.
struct Disperse {
    double a, x1 = 0, y1 = 0;
    explicit Disperse(double coef) : a(coef) {}
    double run(double x) {
        double y = a * x + x1 - a * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};
struct Spring {
    std::vector<double> line;
    std::vector<Disperse> chain;
    size_t i = 0;
    double fb, damp, z = 0;
    Spring(size_t n, double decay, double dampening) : line(n), chain(32, Disperse(0.62)), damp(dampening) {
        fb = std::pow(10.0, -3.0 * static_cast<double>(n) / (decay * SR));
    }
    double run(double x) {
        double y = line[i];
        double v = y;
        for (Disperse& d : chain) v = d.run(v);
        z = v * (1 - damp) + z * damp;
        line[i] = x + std::tanh(z * fb);
        i = (i + 1) % line.size();
        return y;
    }
};

class Reverb {
public:
    explicit Reverb(const Room& r) : room(r), hp(Biquad::highpass(r.low, 0.7)), springLp(Biquad::lowpass(5500, 0.7)) {
        static const size_t C[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
        static const size_t A[4] = {556, 441, 341, 225};
        static const size_t D[4] = {142, 107, 379, 277};
        auto len = [&](size_t n) { return std::max<size_t>(8, static_cast<size_t>(n * r.size)); };
        for (size_t c : C) {
            cl.emplace_back(len(c));
            cr.emplace_back(len(c + 23));
            fbl.push_back(std::pow(10.0, -3.0 * len(c) / (r.decay * SR)));
            fbr.push_back(std::pow(10.0, -3.0 * len(c + 23) / (r.decay * SR)));
        }
        for (size_t a : A) {
            al.emplace_back(a);
            ar.emplace_back(a + 23);
        }
        if (r.kind == PLATE)
            for (size_t d : D) diffuse.emplace_back(len(d), 0.7);
        if (r.kind == SPRING) {
            const size_t L[4] = {1543, 1871, 1667, 1999};
            for (size_t n : L) springs.emplace_back(len(n), r.decay, r.damp);
        }
        early.assign(static_cast<size_t>(0.05 * SR * r.size) + 8, 0.0);
    }
    void run(double x, double& l, double& r) {
        l = r = 0;
        if (room.kind == SPRING) {
            x = springLp.run(x);
            double a = springs[0].run(x) + springs[1].run(x), b = springs[2].run(x) + springs[3].run(x);
            l = a + 0.5 * b;  // a tank is a narrow thing: each side hears some of the other's springs
            r = b + 0.5 * a;
            return;
        }
        if (room.kind == PLATE)
            for (Allpass& d : diffuse) x = d.run(x);
        double el = 0, er = 0;
        if (room.kind == ROOM) {  // the walls: taps in ms at the room's size, alternating sides, falling away
            static const double TL[5] = {4.3, 9.7, 14.1, 21.5, 27.9}, TR[5] = {5.9, 11.2, 17.3, 23.8, 31.0};
            early[w] = x;
            const size_t n = early.size();
            for (int k = 0; k < 5; ++k) {
                double g = 2.2 * std::pow(0.78, k);
                el += g * early[(w + n - static_cast<size_t>(TL[k] * 0.001 * SR * room.size)) % n];
                er += g * early[(w + n - static_cast<size_t>(TR[k] * 0.001 * SR * room.size)) % n];
            }
            w = (w + 1) % n;
        }
        for (size_t k = 0; k < cl.size(); ++k) {
            l += cl[k].run(x, fbl[k], room.damp);
            r += cr[k].run(x, fbr[k], room.damp);
        }
        for (size_t k = 0; k < al.size(); ++k) {
            l = al[k].run(l);
            r = ar[k].run(r);
        }
        l += el;
        r += er;
    }
    double in(double x) { return hp.run(x); }

private:
    Room room;
    Biquad hp, springLp;
    std::vector<Comb> cl, cr;
    std::vector<double> fbl, fbr, early;
    std::vector<Allpass> al, ar, diffuse;
    std::vector<Spring> springs;
    size_t w = 0;
};

// The energy of a room's impulse response (its first decay + 1 s), in dB.
double roomEnergy(const Room& room, std::vector<float>* ir = nullptr) {
    Reverb v(room);
    const size_t n = static_cast<size_t>((room.decay + 1.0) * SR);
    double e = 0, l, r;
    if (ir) ir->assign(2 * n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        v.run(v.in(i == 0 ? 1.0 : 0.0), l, r);
        e += l * l + r * r;
        if (ir) {
            (*ir)[2 * i] = static_cast<float>(l);
            (*ir)[2 * i + 1] = static_cast<float>(r);
        }
    }
    return 10 * std::log10(std::max(e, 1e-30));
}

void reverb(const std::vector<float>& in, std::vector<float>& outL, std::vector<float>& outR, const Room& room) {
    const double scale = dbToGain(room.energy - roomEnergy(room));
    Reverb v(room);
    const size_t pre = static_cast<size_t>(room.pre * SR);
    double l, r;
    for (size_t i = 0; i < in.size(); ++i) {
        v.run(i >= pre ? v.in(in[i - pre]) : 0.0, l, r);
        outL[i] = static_cast<float>(l * scale);
        outR[i] = static_cast<float>(r * scale);
    }
}

// ---------------------------------------------------------------- loudness

// Integrated loudness, ITU-R BS.1770-4: K-weighting, 400 ms blocks, 75 % overlap, two gates.
double lufs(const std::vector<double>& L, const std::vector<double>& R) {
    std::vector<double> kl(L.size()), kr(R.size());
    Biquad s1l = Biquad::highshelf(1681.974450955533, 0.7071752369554196, 3.999843853973347);
    Biquad s2l = Biquad::highpass(38.13547087602444, 0.5003270373238773);
    Biquad s1r = s1l, s2r = s2l;
    for (size_t i = 0; i < L.size(); ++i) {
        double a = s2l.run(s1l.run(L[i])), b = s2r.run(s1r.run(R[i]));
        kl[i] = a * a;
        kr[i] = b * b;
    }
    size_t block = SR * 4 / 10, hop = SR / 10;
    std::vector<double> z;
    for (size_t s = 0; s + block <= L.size(); s += hop) {
        double sum = 0;
        for (size_t i = s; i < s + block; ++i) sum += kl[i] + kr[i];
        z.push_back(sum / block);
    }
    auto loud = [](double e) { return -0.691 + 10 * std::log10(std::max(e, 1e-20)); };
    double sum = 0;
    size_t cnt = 0;
    for (double e : z)
        if (loud(e) > -70) {
            sum += e;
            ++cnt;
        }
    if (cnt == 0) return -70;
    double rel = loud(sum / cnt) - 10;
    sum = 0;
    cnt = 0;
    for (double e : z)
        if (loud(e) > -70 && loud(e) > rel) {
            sum += e;
            ++cnt;
        }
    return cnt ? loud(sum / cnt) : -70;
}

// Look-ahead limiter: gain is the moving average of the windowed minimum of the
// gain each sample needs, so it is at or below that need at every peak; then a
// smooth release.
void limit(std::vector<double>& L, std::vector<double>& R, double ceiling, std::vector<double>* gains = nullptr) {
    size_t n = L.size(), la = static_cast<size_t>(0.004 * SR);
    std::vector<double> need(n), mn(n), g(n);
    for (size_t i = 0; i < n; ++i) {
        double p = std::max(std::fabs(L[i]), std::fabs(R[i]));
        need[i] = p > ceiling ? ceiling / p : 1.0;
    }
    for (size_t i = 0; i < n; ++i) {  // min over need[i .. i+la-1]; la is small, direct scan is fine
        double m = 1.0;
        for (size_t j = i; j < std::min(n, i + la); ++j) m = std::min(m, need[j]);
        mn[i] = m;
    }
    double acc = 0;
    for (size_t i = 0; i < n; ++i) {
        acc += mn[i];
        if (i >= la) acc -= mn[i - la];
        double avg = (acc + (i + 1 < la ? static_cast<double>(la - i - 1) : 0.0)) / la;
        g[i] = avg;
    }
    double env = 1.0, rel = 1.0 - std::exp(-1.0 / (0.12 * SR));
    for (size_t i = 0; i < n; ++i) {
        env = std::min(g[i], env + (1.0 - env) * rel);
        L[i] *= env;
        R[i] *= env;
        if (gains) (*gains)[i] = env;
    }
    for (size_t i = 0; i < n; ++i) {  // guard against rounding at the ceiling
        L[i] = std::clamp(L[i], -ceiling, ceiling);
        R[i] = std::clamp(R[i], -ceiling, ceiling);
    }
}

// ---------------------------------------------------------------- harmony

enum Quality { MAJ, MIN, DOM7, MIN7, MAJ7 };

struct Chord {
    int root = 0;  // pitch class
    int q = MAJ;
    std::vector<int> tones() const {
        switch (q) {
            case MIN: return {0, 3, 7};
            case DOM7: return {0, 4, 7, 10};
            case MIN7: return {0, 3, 7, 10};
            case MAJ7: return {0, 4, 7, 11};
            default: return {0, 4, 7};
        }
    }
    bool minor() const { return q == MIN || q == MIN7; }
};

Chord parseChord(const std::string& s) {
    static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    Chord c;
    size_t i = 0;
    c.root = base[s[i++] - 'A'];
    if (i < s.size() && s[i] == '#') {
        c.root = (c.root + 1) % 12;
        ++i;
    }
    if (i < s.size() && s[i] == 'b') {
        c.root = (c.root + 11) % 12;
        ++i;
    }
    std::string q = s.substr(i);
    if (q == "m")
        c.q = MIN;
    else if (q == "7")
        c.q = DOM7;
    else if (q == "m7")
        c.q = MIN7;
    else if (q == "maj7")
        c.q = MAJ7;
    else if (!q.empty()) {
        std::fprintf(stderr, "bad chord %s\n", s.c_str());
        std::exit(2);
    }
    return c;
}

// Voicing of the chord's tones nearest to a centre pitch, lowest first.
std::vector<int> voice(const Chord& c, int centre, int count) {
    std::vector<int> out;
    std::vector<int> t = c.tones();
    for (int k = 0; k < count; ++k) {
        int pc = (c.root + t[k % t.size()]) % 12;
        int best = 0, bd = 99;
        for (int m = centre - 12; m <= centre + 12; ++m) {
            if (((m % 12) + 12) % 12 != pc) continue;
            bool used = std::find(out.begin(), out.end(), m) != out.end();
            int d = std::abs(m - centre) + (used ? 50 : 0);
            if (d < bd) {
                bd = d;
                best = m;
            }
        }
        out.push_back(best);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// ---------------------------------------------------------------- song

// Arrangement flags of a bar, as written in Song::section:
//   K one-drop (kick and rim on three)   R rockers (kick on one too)   P steppers (kick on every beat)
//   H hi-hat   h sparse hi-hat   C shaker   B bass   S skank   O organ bubble   A organ pad   L lead
//   X dub bar (hotter echo and spring)   T skank stab thrown to the echo   D dub drop (bass, skank
//   and organ out for half of every third bar)   W full drop (everything but the drums out for the
//   whole of every third bar, the echo left to run away)   V filter sweep over the section
//   Z siren   Y cymbal on the section's first bar   4 fill every fourth bar   f fill on the section's
//   last bar   U lifted (the band digs in, the hats open on the off-beats)   E ending chord
// section() derives: ! fill here   ~ phrase end (bass variant)   _ half drop   = full drop
//   0..3 bar in the phrase
struct Bar {
    Chord c[2];
    bool split = false;
    std::string f;           // arrangement flags, see render()
    int bassPat = -1;        // a section's own bass line, else the song's
    int pos = 0, count = 1;  // place in its section
    int sec = 0;             // the section's number in the song
    std::string chords;      // the section's chords as written: its hook's seed
    const Chord& at(double step) const { return split && step >= 8 ? c[1] : c[0]; }
};

struct BassNote {
    int step, deg, len;
};
enum Deg { R1, D3, D5, D8, D7, L5, APP, D2, D4, D6 };

struct Song {
    double bpm = 76, swing = 0.1;
    uint64_t seed = 1;
    int keyPc = 7;
    bool minorKey = false, blues = false;
    int bassLow = 31;
    double bassTone = 0.5;
    int skank = 0;       // 0 guitar, 1 piano, 2 guitar and piano
    int pianoSteps = 0;  // 0: beats two and four; 1: every off-beat eighth
    int leadType = NONE;
    int leadLo = 67, leadHi = 84;
    double organBars[9] = {0, 0, 8, 8, 6, 0, 0, 0, 0};
    double padBars[9] = {0, 0, 6, 4, 0, 0, 0, 0, 3};
    int hatMode = 0;  // 0 eighths, 1 sixteenths, 2 shuffle
    std::vector<BassNote> bassMain, bassAlt;
    double echoSteps = 3, echoFb = 0.5;
    Room room;
    double bassCut = 900;        // the bass's low-pass
    double air = 7;              // dB of high shelf above 6 kHz on the master
    double skankOverLead = 4.5;  // dB the skank digs in by where the lead plays, to be heard over it
    double leadTone = 1.0;       // the lead's brightness
    double leadCarve = 4.0;      // dB the lead dips by about 2 kHz, where the skank speaks
    double width = 1.15;         // the side signal's gain on the master
    double headroom = 0;         // dB under CEILING, for a mix whose MP3 overshoots more
    Kit kit;
    int hornParts = 2;   // horn section: the line and one or two harmonies below
    double ghost = 0.0;  // chance per bar of a ghost rim before beats two and four
    double levelKick = 0.9, levelBass = 0.55, levelSkank = 0.9, levelOrgan = 0.36, levelLead = 0.42;
    std::vector<Bar> bars;

    // Appends `count` bars cycling through the chords ("G C D C"; "Am_G" splits a bar).
    void section(const char* flags, const char* chords, int count, int bassPat = -1) {
        std::vector<std::string> names;
        std::string cur;
        for (const char* p = chords;; ++p) {
            if (*p == ' ' || *p == 0) {
                if (!cur.empty()) names.push_back(cur);
                cur.clear();
                if (!*p) break;
            } else {
                cur += *p;
            }
        }
        for (int i = 0; i < count; ++i) {
            Bar b;
            const std::string& nm = names[i % names.size()];
            size_t u = nm.find('_');
            b.c[0] = parseChord(nm.substr(0, u));
            b.split = u != std::string::npos;
            b.c[1] = b.split ? parseChord(nm.substr(u + 1)) : b.c[0];
            b.f = flags;
            b.bassPat = bassPat;
            b.pos = i;
            b.count = count;
            b.sec = bars.empty() ? 0 : bars.back().sec + (bars.back().pos + 1 == bars.back().count ? 1 : 0);
            b.chords = chords;
            bool every4 = b.f.find('4') != std::string::npos;
            bool last = i == count - 1;
            if ((every4 && i % 4 == 3) || (last && b.f.find('f') != std::string::npos)) b.f += '!';
            if (i % 4 == 3) b.f += '~';  // phrase end: bass variant, approach note
            if (b.f.find('W') != std::string::npos && i % 4 == 2)
                b.f += '=';
            else if (b.f.find('D') != std::string::npos && i % 4 == 2)
                b.f += '_';
            b.f += static_cast<char>('0' + (i % 4));
            bars.push_back(b);
        }
    }
};

bool has(const Bar& b, char c) { return b.f.find(c) != std::string::npos; }

std::vector<BassNote> pattern(int id) {
    switch (id) {
        case 0:  // roots: the approach note rings over the one, climbs to the drop
            return {{2, R1, 2}, {4, R1, 1}, {6, D3, 2}, {8, D5, 3}, {12, R1, 2}, {14, APP, 4}};
        case 1:  // long root, answer on the drop
            return {{0, R1, 5}, {6, D5, 1}, {7, D8, 1}, {8, R1, 3}, {11, R1, 1}, {12, D3, 2}, {14, D5, 2}};
        case 2:  // sparse dub
            return {{0, R1, 7}, {8, D5, 2}, {10, R1, 4}, {14, APP, 2}};
        case 3:  // busy
            return {{0, R1, 2}, {2, R1, 1},  {3, D3, 1},  {4, D5, 2},  {6, D8, 2},
                    {8, D5, 2}, {10, D3, 2}, {12, R1, 2}, {14, APP, 2}};
        case 4:  // steppers eighths
            return {{0, R1, 2}, {2, R1, 2}, {4, D8, 2}, {6, R1, 2}, {8, D5, 2}, {10, R1, 2}, {12, D7, 2}, {14, D5, 2}};
        case 5:  // lovers rock walk
            return {{0, R1, 3}, {3, D5, 1}, {4, D8, 2}, {6, D6, 2}, {8, D5, 3}, {11, D3, 1}, {12, D2, 2}, {14, APP, 2}};
        case 6:  // slow, singing
            return {{0, R1, 6}, {6, D2, 2}, {8, D3, 4}, {12, D5, 2}, {14, APP, 2}};
        case 7:  // blues shuffle
            return {{0, R1, 3}, {3, R1, 1}, {4, D3, 2}, {6, D5, 2}, {8, D6, 3}, {11, D5, 1}, {12, D7, 2}, {14, D5, 2}};
        case 8:  // phrase-end fill
            return {{0, R1, 3},  {4, D5, 2},  {6, D8, 1},  {8, D7, 2},
                    {10, D5, 2}, {12, D4, 1}, {13, D3, 1}, {14, APP, 4}};  // rings over the one
        default:                                                           // dub alt: off the one
            return {{3, R1, 3}, {6, R1, 1}, {8, D8, 2}, {10, D5, 2}, {12, D4, 2}, {14, APP, 5}};
    }
}

// ---------------------------------------------------------------- melody

struct Note {
    double step;  // from the bar start
    double len;
    int midi;
};

const std::vector<std::vector<std::pair<int, int>>>& cells() {
    static const std::vector<std::vector<std::pair<int, int>>> C = {
        {{0, 3}, {3, 3}, {6, 2}, {8, 6}},
        {{2, 2}, {4, 2}, {6, 2}, {8, 4}, {12, 3}},
        {{0, 6}, {6, 2}, {8, 2}, {10, 5}},
        {{0, 10}},
        {{4, 2}, {6, 2}, {8, 2}, {10, 2}, {12, 4}},
        {{0, 2}, {2, 2}, {4, 8}, {14, 2}},
        {{0, 7}, {8, 7}},
        {{2, 1}, {3, 1}, {4, 4}, {8, 1}, {9, 1}, {10, 2}, {12, 3}},
        {{0, 4}, {6, 2}, {8, 8}},
        {{0, 1}, {1, 1}, {2, 2}, {4, 2}, {6, 10}},
    };
    return C;
}

std::vector<int> scale(const Song& s) {
    if (s.blues) return {0, 3, 5, 6, 7, 10};
    if (s.minorKey) return {0, 2, 3, 5, 7, 8, 10};
    return {0, 2, 4, 7, 9};
}

// The note `steps` degrees below midi in the key's diatonic scale (2: a third,
// 5: a sixth); a note outside the scale first moves down to the nearest one in it.
int diatonicBelow(const Song& s, int midi, int steps) {
    static const int major[7] = {0, 2, 4, 5, 7, 9, 11}, minor[7] = {0, 2, 3, 5, 7, 8, 10};
    const int* sc = s.minorKey || s.blues ? minor : major;
    auto inScale = [&](int m) {
        int pc = ((m - s.keyPc) % 12 + 12) % 12;
        return std::find(sc, sc + 7, pc) != sc + 7;
    };
    int m = midi;
    while (!inScale(m)) --m;
    for (int k = 0; k < steps; ++k) {
        --m;
        while (!inScale(m)) --m;
    }
    return m;
}

// One four-bar phrase over bars [b0, b0+4): rhythm cells, pitches by stepwise
// preference with a leap of a third to a sixth where the call and the answer
// open, seldom the same note twice, chord tones on strong beats, landing on a
// chord tone. With `vary`, the fourth bar takes draws of its own (its cell is
// the caller's) and keeps off the pitches `was` played at the same steps and
// out of the register above it, so the first three bars stay as they were and
// the fourth turns another way.
std::vector<std::vector<Note>> phrase(const Song& s, size_t b0, const int cell[4], uint64_t seed, int& prev,
                                      uint64_t vary = 0, const std::vector<Note>* was = nullptr) {
    Rng rng(seed);
    std::vector<std::vector<Note>> out(4);
    std::vector<int> sc = scale(s);
    int target = prev;
    for (int bi = 0; bi < 4 && b0 + bi < s.bars.size(); ++bi) {
        if (bi == 3 && vary) rng = Rng(seed ^ vary);
        const Bar& bar = s.bars[b0 + bi];
        const auto& cl = cells()[cell[bi]];
        for (size_t ni = 0; ni < cl.size(); ++ni) {
            int st = cl[ni].first, len = cl[ni].second;
            const Chord& ch = bar.at(st);
            bool strong = st % 4 == 0 || len >= 4;
            bool last = bi == 3 && ni + 1 == cl.size();
            if (ni == 0) target = s.leadLo + rng.below(s.leadHi - s.leadLo + 1);
            bool opening = ni == 0 && (bi == 0 || bi == 2);  // a call and its answer open with a leap
            int best = prev, bc = 1 << 30;
            for (int m = s.leadLo; m <= s.leadHi; ++m) {
                int pc = ((m - ch.root) % 12 + 12) % 12;
                std::vector<int> ct = ch.tones();
                bool chordTone = std::find(ct.begin(), ct.end(), pc) != ct.end();
                int kpc = ((m - s.keyPc) % 12 + 12) % 12;
                bool inScale = std::find(sc.begin(), sc.end(), kpc) != sc.end();
                if (strong && !chordTone) continue;
                if (!chordTone && !inScale) continue;
                if (last && pc != 0 && pc != (ch.minor() ? 3 : 4)) continue;
                int d = std::abs(m - prev);
                int cost = d * 10 + (d == 0 ? 90 : 0) + (d > 9 ? 60 : 0) + std::abs(m - target) * 3 + rng.below(30);
                if (opening && (d < 3 || d > 9)) cost += 150;  // a third to a sixth
                if (bi == 3 && was)
                    for (const Note& o : *was)  // another pitch at the same step, nothing above its top
                        cost += (o.step == st && o.midi == m ? 400 : 0) + (m > o.midi + 2 ? 150 : 0);
                if (cost < bc) {
                    bc = cost;
                    best = m;
                }
            }
            prev = best;
            out[bi].push_back({static_cast<double>(st), static_cast<double>(len), best});
        }
    }
    return out;
}

// The lead of every bar. Each section with 'L' is cut into four-bar phrases;
// pairs of phrases share a seed and their first three bars (call and answer,
// the fourth and eighth bars differ). A section's hook is seeded by its chords
// and starts from a note of its own, so a chorus that comes back restates it,
// note for note but for one bar: its eighth bar the first time it returns, its
// fourth the next, and so on (the fourth where its first time was shorter), a
// turn of its own in a cell of its own.
std::vector<std::vector<Note>> compose(const Song& s) {
    const size_t nb = s.bars.size();
    std::vector<std::vector<Note>> melody(nb);
    std::vector<std::pair<std::string, size_t>> heard;  // the chords and length of every lead section so far
    for (size_t b = 0; b < nb;) {
        if (!has(s.bars[b], 'L')) {
            ++b;
            continue;
        }
        const size_t e = std::min(nb, b + s.bars[b].count - s.bars[b].pos);
        const std::string& chords = s.bars[b].chords;
        int returns = 0;
        size_t span = e - b;  // the bars this one and its first time both have
        for (const auto& [c, n] : heard)
            if (c == chords && returns++ == 0) span = std::min(span, n);
        heard.emplace_back(chords, e - b);
        // the bar a return varies, from the section's start, within its first time's; none the first time
        const size_t varied = returns == 0 ? nb : (returns % 2 == 1 && span >= 8 ? 7 : 3);
        uint64_t hook = s.seed;
        for (char c : chords) hook = hook * 131 + static_cast<unsigned char>(c);
        Rng pick(hook);
        int a = pick.below(10), bb = pick.below(10), third = (a + 1 + pick.below(9)) % 10;
        if (bb == a) bb = (a + 3) % 10;
        if (third == bb) third = a;
        const int answers[2] = {3, 6};
        int prev = s.leadLo + 3 + pick.below(std::max(1, s.leadHi - s.leadLo - 6)), pairStart = prev;
        for (size_t p = b, k = 0; p < e; p += 4, ++k) {
            if (k % 2 == 0) pairStart = prev;
            int c[4] = {a, bb, third, k % 2 == 0 ? 8 : answers[(k / 2) % 2]};
            int st = pairStart;
            auto ph = phrase(s, p, c, hook * 977 + k / 2, st);
            if (varied / 4 == k) {  // the same start, the fourth bar another cell and other notes
                static const int turn[10] = {5, 7, 0, 6, 9, 2, 0, 4, 6, 1};
                int from = pairStart;
                c[3] = turn[c[3]];
                ph[3] = phrase(s, p, c, hook * 977 + k / 2, from, 0x5DEECE66Dull * (returns + 1), &ph[3])[3];
            }
            prev = st;
            for (size_t i = 0; i < 4 && p + i < e; ++i) melody[p + i] = ph[i];
        }
        b = e;
    }
    return melody;
}

// For checks of the arrangement: every bar's start (without swing), section,
// flags and the section's chords (commas for spaces), and every lead note.
void dumpNotes(const Song& s, FILE* out) {
    const double barSec = 60.0 / s.bpm * 4, t0 = 0.05;
    std::fprintf(out, "song bpm %.3f bars %zu\n", s.bpm, s.bars.size());
    const auto melody = compose(s);
    for (size_t b = 0; b < s.bars.size(); ++b) {
        const Bar& bar = s.bars[b];
        std::string chords = bar.chords;
        std::replace(chords.begin(), chords.end(), ' ', ',');
        std::fprintf(out, "bar %zu %.6f section %d %s %s\n", b, t0 + b * barSec, bar.sec, bar.f.c_str(),
                     chords.c_str());
        for (const Note& nt : melody[b]) std::fprintf(out, "lead %zu %g %g %d\n", b, nt.step, nt.len, nt.midi);
    }
}

// ---------------------------------------------------------------- render

// For mix checks only: DUBSYNTH_SOLO=drums,bass,skank,keys,lead renders just
// those groups, at their level in the mastered mix: the whole track is rendered
// and mastered first, and the groups alone then get its gain and its limiter's
// moment-by-moment gain (their random draws differ, so such output is not a release).
enum Group { DRUMS = 1, BASS = 2, SKANK = 4, KEYS = 8, LEAD = 16, ALL = 31 };
int soloMask = ALL;
bool on(int g) { return (soloMask & g) != 0; }

int parseSolo(const char* e) {
    std::string v = e;
    int m = 0;
    const char* names[5] = {"drums", "bass", "skank", "keys", "lead"};
    for (int i = 0; i < 5; ++i)
        if (v.find(names[i]) != std::string::npos) m |= 1 << i;
    return m;
}

struct Rendered {
    std::vector<double> l, r;
};

Rendered render(const Song& s) {
    const double step = 60.0 / s.bpm / 4.0, barSec = step * 16, t0 = 0.05;
    const size_t nb = s.bars.size();
    const double len = t0 + nb * barSec + 5.0;
    const size_t n = static_cast<size_t>(len * SR);
    Bus bus(n);
    Rng rng(s.seed);
    auto at = [&](size_t b, double st) {
        double sw = (static_cast<int>(st) % 2 == 1 && st == std::floor(st)) ? s.swing * step : 0;
        return t0 + b * barSec + st * step + sw;
    };
    auto human = [&]() { return rng.sym() * 0.004; };
    // a player's touch: every hit louder or softer by up to `db`
    auto touch = [&](double db) { return dbToGain(db * rng.sym()); };
    const double behind = 0.012;  // skank and organ sit a steady 12 ms behind the beat
    std::vector<float> fb(n, static_cast<float>(s.echoFb));
    std::vector<float> lift(n, 1.0f);     // 'U' bars: the band digs in
    std::vector<float> cut(n, 18000.0f);  // low-pass over the dry mix, swept in 'V' sections

    const std::vector<std::vector<Note>> melody = compose(s);

    int leadPrev = -1;
    for (size_t b = 0; b < nb; ++b) {
        const Bar& bar = s.bars[b];
        bool dub = has(bar, 'X'), drop = has(bar, '_'), fill = has(bar, '!'), end = has(bar, 'E');
        bool full = has(bar, '=');  // full-bar drop: only the drums and the echo carry on
        bool oneDrop = has(bar, 'K'), rockers = has(bar, 'R'), steppers = has(bar, 'P');
        double dv = dub ? 1.0 : 0.0;
        const size_t i0 = static_cast<size_t>(at(b, 0) * SR), i1 = std::min(n, static_cast<size_t>(at(b + 1, 0) * SR));
        for (size_t i = i0; i < i1; ++i) {
            // above 1 the loop gains on every pass and the saturator holds it: a runaway echo
            fb[i] = static_cast<float>(full ? 1.5 : s.echoFb + (dub ? 0.17 : 0.0));
            if (has(bar, 'U')) lift[i] = static_cast<float>(dbToGain(1.6));
            if (has(bar, 'V')) {  // down to a few hundred hertz at the section's middle and back open
                double u = (bar.pos + static_cast<double>(i - i0) / (i1 - i0)) / bar.count;
                double depth = std::pow(std::sin(PI * u), 1.5);
                cut[i] = static_cast<float>(18000.0 * std::pow(450.0 / 18000.0, depth));
            }
        }

        // Drums ------------------------------------------------------
        if (on(DRUMS)) {
            Send sk{0, 0.0, 0.08 + 0.1 * dv}, sr{0.1, dub ? 0.35 : 0.04, 0.35 + 0.3 * dv};
            if (end) {
                kick(bus, rng, at(b, 0), s.levelKick, sk, s.kit);
                cymbal(bus, rng, at(b, 0), 0.12, Send{0.3, 0.1, 0.4});
            }
            if (oneDrop || rockers || steppers) {
                std::vector<int> ks;
                if (oneDrop) ks = {8};
                if (rockers) ks = {0, 8};
                if (steppers) ks = {0, 4, 8, 12};
                for (int k : ks)
                    kick(bus, rng, at(b, k) + human() * 0.3, s.levelKick * (k == 8 ? 1.0 : 0.8) * touch(2.5), sk,
                         s.kit);
                bool rimThrow = (dub && has(bar, '1')) || full;
                if (s.kit.backbeat != SNARE || dub || full)
                    rim(bus, rng, at(b, 8) + human() * 0.3, 0.32 * touch(2.5),
                        Send{0.2, rimThrow ? 0.8 : sr.echo, sr.verb}, s.kit.rimTune);
                if (s.kit.backbeat != CROSS_STICK && !dub && !full)
                    snare(bus, rng, at(b, 8) + 0.002, (s.kit.backbeat == SNARE ? 0.34 : 0.2) * touch(2.5),
                          Send{0.05, 0.0, 0.25}, s.kit);
                if (dub && has(bar, '0'))
                    snare(bus, rng, at(b, 8), 0.25, Send{0.05, 0.3, 1.5}, s.kit);  // drench the spring
                if (!fill && rng.uni() < s.ghost)
                    rim(bus, rng, at(b, rng.uni() < 0.5 ? 7 : 15), 0.09, Send{0.1, 0.0, 0.2}, s.kit.rimTune);
                if (has(bar, 'Y') && bar.pos == 0) cymbal(bus, rng, at(b, 0), 0.1, Send{0.45, 0.0, 0.25});
            }
            if (has(bar, 'H') || has(bar, 'h')) {
                for (int st = 0; st < 16; ++st) {
                    if (fill && st >= 12) break;
                    if (has(bar, 'h') && st % 4 != 2) continue;
                    double v = 0;
                    if (s.hatMode == 3)
                        v = st % 4 == 2 ? 0.12 : (st % 4 == 0 ? 0.05 : 0);  // off-beat barks
                    else if (st % 2 == 0)
                        v = st % 4 == 2 ? 0.12 : 0.08;
                    else if (s.hatMode == 1)
                        v = 0.045;
                    else if (s.hatMode == 2 && st % 4 == 3)
                        v = 0.06;
                    if (v <= 0) continue;
                    v *= 1.4 * (st % 4 == 2 ? 1.15 : 1.0);  // the off-beat leans
                    bool open = s.hatMode == 3 ? st % 4 == 2 && st != 2 : st == 14 && (b % 2 == 1) && s.hatMode != 1;
                    if (has(bar, 'U') && st % 4 == 2) open = true;  // a lifted bar opens its off-beats
                    hat(bus, rng, at(b, st) + human(), v * touch(2.5), open ? 0.16 : s.kit.hatDecay,
                        Send{-0.7, dub ? 0.25 : 0.0, 0.05}, s.kit.hatCut, s.kit.hatMetal);
                }
            }
            if (has(bar, 'C')) {
                if (s.kit.perc == SHAKER)
                    for (int st = 0; st < 16; ++st)
                        shaker(bus, rng, at(b, st) + human(), (st % 2 ? 0.03 : 0.05) * touch(2.0), Send{0.6, 0, 0.05});
                if (s.kit.perc == CONGAS) {
                    const int st[5] = {3, 6, 7, 11, 14};
                    for (int i = 0; i < 5; ++i)
                        conga(bus, rng, at(b, st[i]) + human(), i % 2 ? 330 : 220, 0.16 * touch(2.5), i == 4,
                              Send{i % 2 ? 0.65 : 0.45, 0, 0.15});
                }
                if (s.kit.perc == WOODBLOCK)
                    for (int st : {3, 6, 10, 14})
                        woodblock(bus, at(b, st) + human(), st == 6 ? 1150 : 860, 0.11 * touch(2.0),
                                  Send{0.6, st == 14 ? 0.3 : 0.0, 0.1});
            }
            if (fill) {
                int kind = rng.below(3);
                if (kind == 0) {
                    for (int st = 12; st < 16; ++st)
                        rim(bus, rng, at(b, st), 0.16 + 0.05 * (st - 12), Send{0.1, 0.0, 0.3}, s.kit.rimTune);
                } else if (kind == 1) {
                    const double f[5] = {190, 165, 140, 118, 98};
                    const int ts[5] = {10, 12, 13, 14, 15};
                    for (int i = 0; i < 5; ++i) tom(bus, rng, at(b, ts[i]), f[i], 0.42, Send{0.5 - 0.25 * i, 0, 0.2});
                } else {
                    snare(bus, rng, at(b, 12), 0.22, Send{0.05, 0.0, 0.35}, s.kit);
                    snare(bus, rng, at(b, 14) - 0.012, 0.12, Send{0.05, 0.0, 0.35}, s.kit);
                    snare(bus, rng, at(b, 14), 0.3, Send{0.05, 0.5, 0.4}, s.kit);
                }
            }
        }

        // Bass -------------------------------------------------------
        if (on(BASS)) {
            if (has(bar, 'B') || end) {
                std::vector<BassNote> pat = has(bar, '~') && !s.bassAlt.empty() ? s.bassAlt : s.bassMain;
                if (bar.bassPat >= 0) pat = pattern(bar.bassPat);
                if (end) pat = {{0, R1, 16}};
                const Chord& next = b + 1 < nb ? s.bars[b + 1].c[0] : bar.c[0];
                for (const BassNote& bn : pat) {
                    if (full || (drop && bn.step < 8)) continue;
                    const Chord& ch = bar.at(bn.step);
                    int root = s.bassLow + ((ch.root - s.bassLow) % 12 + 12) % 12;
                    int m = root;
                    switch (bn.deg) {
                        case D3: m = root + (ch.minor() ? 3 : 4); break;
                        case D5: m = root + 7; break;
                        case D8: m = root + 12; break;
                        case D7: m = root + (ch.q == MAJ7 ? 11 : (ch.q == MAJ ? 9 : 10)); break;
                        case L5: m = root - 5; break;
                        case D2: m = root + 2; break;
                        case D4: m = root + 5; break;
                        case D6: m = root + (ch.minor() ? 8 : 9); break;
                        case APP: {
                            int nr = s.bassLow + ((next.root - s.bassLow) % 12 + 12) % 12;
                            m = nr == root ? root + 7 : (nr > root ? nr - 1 : nr + 1);
                            break;
                        }
                        default: break;
                    }
                    double dur = bn.len * step * 0.97;
                    bass(bus, at(b, bn.step) + human() * 0.5, m, dur,
                         s.levelBass * (bn.step == 8 ? 1.0 : 0.9) * touch(1.0), s.bassTone, s.bassCut,
                         Send{0, 0, 0.05});
                }
            }
        }

        // Skank ------------------------------------------------------
        if (on(SKANK)) {
            bool throwIt = has(bar, 'T') && (has(bar, '1') || has(bar, '3'));
            if (has(bar, 'S') || throwIt || full || end) {
                std::vector<double> hits;
                if (full)
                    hits = {4};  // one chop to feed the runaway echo
                else if (has(bar, 'S') && !drop)
                    hits = {4, 12};
                else if (throwIt || drop)
                    hits = {12};
                if (end) hits = {0};
                if (has(bar, 'S') && !drop && !dub && rng.uni() < 0.2) hits.push_back(13);  // ghost chop
                for (double h : hits) {
                    bool thrown = (throwIt && h == 12) || full;
                    const Chord& ch = bar.at(h);
                    double dur = end ? 2.5 : step * (h == 13 ? 0.5 : 1.1);
                    double v = s.levelSkank *
                               (h == 13   ? 0.45
                                : h == 12 ? 1.1
                                          : 1.0) *
                               touch(2.5) * (has(bar, 'L') ? dbToGain(s.skankOverLead) : 1.0);
                    Send gs{0.45, thrown ? 0.9 : 0.05, 0.15 + 0.15 * dv};
                    if (s.skank != 1) {
                        std::vector<int> vc = voice(ch, 64, 3);
                        vc.push_back(vc[0] + 12);
                        for (size_t i = 0; i < vc.size(); ++i) {  // up-stroke: high string first
                            size_t j = vc.size() - 1 - i;
                            Send string = gs;
                            string.pan = 0.45 + 0.15 * static_cast<double>(j);  // the strings spread across the right
                            pluck(bus, rng, at(b, h) + behind + human() * 0.5 + i * 0.006, vc[j], dur,
                                  v * (1.0 - 0.1 * i), 0.85, 1.5, string);
                        }
                    }
                    if (s.skank != 0 && s.pianoSteps == 0) {
                        std::vector<int> vc = voice(ch, 66, 4);
                        for (int m : vc)
                            epiano(bus, at(b, h) + behind + human() * 0.3, m, dur, v * 0.18,
                                   Send{-0.7, gs.echo, gs.verb});
                    }
                }
                if (s.skank != 0 && s.pianoSteps == 1 && has(bar, 'S') && !drop && !full) {
                    for (int st = 2; st < 16; st += 4) {
                        const Chord& ch = bar.at(st);
                        std::vector<int> vc = voice(ch, 65, 4);
                        for (int m : vc)
                            epiano(bus, at(b, st) + behind + human() * 0.3, m, step * 0.9,
                                   s.levelSkank * 0.2 * touch(2.0), Send{-0.7, throwIt && st == 14 ? 0.8 : 0.03, 0.12});
                    }
                }
            }
        }

        // Organ bubble and pad --------------------------------------
        if (on(KEYS)) {
            if (has(bar, 'O') && !drop && !full) {
                for (int st = 2; st < 16; st += 4) {
                    const Chord& ch = bar.at(st);
                    double v = s.levelOrgan * touch(2.0);
                    for (int m : voice(ch, 62, 3))
                        organ(bus, rng, at(b, st) + behind + human() * 0.5, m, step * 0.55, v, s.organBars,
                              Send{-0.75, 0.0, 0.1});
                    for (int m : voice(ch, 52, 2))
                        organ(bus, rng, at(b, st + 1) + behind + human() * 0.5, m, step * 0.45, v * 0.65, s.organBars,
                              Send{-0.85, 0.0, 0.1});
                }
            }
            if ((has(bar, 'A') && !full) || end) {
                for (int half = 0; half < 2; ++half) {
                    const Chord& ch = bar.c[half];
                    double d = (bar.split ? 8 : 16) * step * 0.98;
                    if (bar.split || half == 0) {
                        std::vector<int> vc = voice(ch, 60, 4);
                        for (size_t j = 0; j < vc.size(); ++j)  // the pad's voices spread from left to right
                            organ(bus, rng, at(b, half * 8), vc[j], end ? 3.5 : d, s.levelOrgan * 0.32, s.padBars,
                                  Send{-0.8 + 0.5 * static_cast<double>(j), 0.0, 0.3});
                    }
                    if (!bar.split) break;
                }
            }
        }

        // Lead ------------------------------------------------------
        if (on(LEAD)) {
            for (const Note& nt : melody[b]) {
                if (full) break;
                double t = at(b, nt.step) + human() * 0.5;
                double dur = nt.len * step * 0.9;
                Send ls{0.3, dub ? 0.7 : 0.18, 0.25};
                const double lv = s.levelLead * touch(1.5);
                if (nt.step + nt.len >= 15 && has(bar, '3')) ls.echo = 0.6;  // phrase end thrown to the echo
                int from = leadPrev > 0 && std::abs(leadPrev - nt.midi) <= 4 ? leadPrev : nt.midi;
                switch (s.leadType) {
                    case HORNS: {  // trumpet on the line, sax a third below, trombone a sixth below
                        lead(bus, rng, t, nt.midi, from, dur, lv, HORNS, Send{0.55, ls.echo, ls.verb}, s.leadTone,
                             s.leadCarve);
                        int third = diatonicBelow(s, nt.midi, 2), thirdFrom = diatonicBelow(s, from, 2);
                        lead(bus, rng, t + 0.009, third, thirdFrom, dur, lv * 0.7, HORNS,
                             Send{-0.6, ls.echo * 0.6, ls.verb}, 0.8 * s.leadTone, s.leadCarve);
                        if (s.hornParts >= 3) {
                            int sixth = diatonicBelow(s, nt.midi, 5), sixthFrom = diatonicBelow(s, from, 5);
                            lead(bus, rng, t + 0.016, sixth, sixthFrom, dur, lv * 0.6, HORNS,
                                 Send{0.1, ls.echo * 0.4, ls.verb}, 0.6 * s.leadTone, s.leadCarve);
                        }
                        break;
                    }
                    case GUITAR:
                        lead(bus, rng, t, nt.midi, from, dur, lv, GUITAR, Send{-0.35, 0.4, 0.3}, s.leadTone,
                             s.leadCarve);
                        break;
                    default: lead(bus, rng, t, nt.midi, from, dur, lv, s.leadType, ls, s.leadTone, s.leadCarve);
                }
                leadPrev = nt.midi;
            }
        }

        if (on(LEAD) && has(bar, 'Z') && has(bar, '1'))
            siren(bus, at(b, 8), step * 7, 0.05, 4.0 + (b % 3), Send{-0.3, 0.8, 0.3});
    }

    // Effects and master ---------------------------------------------
    std::vector<float> el(n), er(n), vl(n), vr(n);
    {
        // smooth the feedback automation so throws bloom rather than jump
        OnePole sm(3.0);
        sm.z = s.echoFb;
        for (size_t i = 0; i < n; ++i) fb[i] = static_cast<float>(sm.lp(fb[i]));
    }
    {
        OnePole sm(2.0);  // the band digs in over a few hundred milliseconds
        sm.z = 1.0;
        for (size_t i = 0; i < n; ++i) {
            float g = static_cast<float>(sm.lp(lift[i]));
            bus.l[i] *= g;
            bus.r[i] *= g;
            bus.echo[i] *= g;
            bus.verb[i] *= g;
        }
    }
    echo(bus, el, er, s.echoSteps * step, fb);
    for (size_t i = 0; i < n; ++i) bus.verb[i] += 0.25f * (el[i] + er[i]);
    reverb(bus.verb, vl, vr, s.room);

    Rendered out;
    out.l.resize(n);
    out.r.resize(n);
    // 28 Hz high-pass; 15.5 kHz low-pass so lame's own band limit adds little overshoot; a shelf of
    // air above 6 kHz; the side signal high-passed at 150 Hz, so all the low end sits in the centre,
    // and scaled by the track's width
    Biquad hl = Biquad::highpass(28, 0.7), hr = hl, ll = Biquad::lowpass(15500, 0.7), lr = ll;
    Biquad al = Biquad::highshelf(6000, 0.7, s.air), ar = al;
    Biquad sideLow = Biquad::highpass(150, 0.7);
    Svf swl, swr;
    // the floor: tape hiss and a little room rumble, about -66 dBFS after mastering
    Rng hiss(s.seed * 7 + 3);
    OnePole hissL(5000), hissR(5000), roomL(140), roomR(140);
    for (size_t i = 0; i < n; ++i) {
        if (i % 16 == 0) {
            swl.set(cut[i], 1.4);
            swr.set(cut[i], 1.4);
        }
        double fl = hissL.lp(hiss.sym()) * 0.0016 + roomL.lp(hiss.sym()) * 0.006;
        double fr = hissR.lp(hiss.sym()) * 0.0016 + roomR.lp(hiss.sym()) * 0.006;
        fl *= std::min(1.0, i / (0.05 * SR));
        fr *= std::min(1.0, i / (0.05 * SR));
        double l = al.run(swl.lp(bus.l[i]) + 0.7 * el[i] + vl[i]), r = ar.run(swr.lp(bus.r[i]) + 0.7 * er[i] + vr[i]);
        double mid = 0.5 * (l + r), side = sideLow.run(0.5 * (l - r)) * s.width;
        out.l[i] = ll.run(hl.run(mid + side + fl));
        out.r[i] = lr.run(hr.run(mid - side + fr));
    }
    // fade out over the end chord's last seconds
    size_t fadeStart = static_cast<size_t>((at(nb - 1, 0) + 1.5) * SR);
    for (size_t i = fadeStart; i < n; ++i) {
        double g = 1.0 - static_cast<double>(i - fadeStart) / (n - fadeStart);
        out.l[i] *= g * g;
        out.r[i] *= g * g;
    }
    return out;
}

// Ends the track 0.8 s after its last 20 ms block above -60 dBFS (RMS over both
// channels), fading those last 0.8 s to zero, so no dead air follows the fade.
void trimTail(Rendered& m) {
    const size_t blk = SR / 50, n = m.l.size();
    const double floor = std::pow(10.0, -60.0 / 10.0);
    size_t last = 0;
    for (size_t s = 0; s + blk <= n; s += blk) {
        double e = 0;
        for (size_t i = s; i < s + blk; ++i) e += m.l[i] * m.l[i] + m.r[i] * m.r[i];
        if (e / (2 * blk) > floor) last = s + blk;
    }
    size_t tail = static_cast<size_t>(0.8 * SR), end = std::min(n, last + tail);
    for (size_t i = last; i < end; ++i) {
        double g = static_cast<double>(end - i) / (end - last);
        m.l[i] *= g;
        m.r[i] *= g;
    }
    m.l.resize(end);
    m.r.resize(end);
}

// Scales to the target loudness, then limits; the limiter costs a little
// loudness, so the gain is refined from the original a few times. `gains`, when
// given, receives the gain each sample got.
void master(Rendered& m, double ceiling, std::vector<double>* gains = nullptr) {
    double g = 1.0;
    std::vector<double> L, R;
    if (gains) gains->assign(m.l.size(), 1.0);
    for (int it = 0; it < 8; ++it) {
        L = m.l;
        R = m.r;
        for (size_t i = 0; i < L.size(); ++i) {
            L[i] *= g;
            R[i] *= g;
        }
        limit(L, R, ceiling, it == 7 ? gains : nullptr);
        if (it == 7 && gains)
            for (double& x : *gains) x *= g;
        double lu = lufs(L, R);
        g *= dbToGain(TARGET_LUFS - lu);
    }
    m.l = L;
    m.r = R;
}

// ---------------------------------------------------------------- tracks

// Each track has its own form, drum pattern and kit: one-drop (K), rockers (R)
// or steppers (P); a break (B and a pad over a sparse hat); a dub section with
// full-bar drops (W) and a filter sweep (V); an outro into the end chord.

Song islandMorning() {  // one-drop, melodica
    Song s;
    s.bpm = 76;
    s.swing = 0.12;
    s.seed = 101;
    s.keyPc = 7;
    s.bassLow = 31;
    s.skank = 0;
    s.leadType = MELODICA;
    s.leadLo = 67;
    s.leadHi = 83;
    s.bassMain = pattern(0);
    s.bassAlt = pattern(8);
    s.echoSteps = 3;
    s.echoFb = 0.48;
    s.ghost = 0.25;
    s.kit.kickDecay = 0.24;
    s.kit.kickPitch = 50;
    s.kit.hatCut = 7600;
    s.levelLead = 1.35;
    s.skankOverLead = 6;
    s.air = 9;
    s.headroom = -0.3;
    s.kit.backbeat = CROSS_STICK;
    s.kit.perc = SHAKER;
    s.bassCut = 900;
    s.room = Room{PLATE, 1.5, 1.0, 0.25, 0.02, 250, 1.8};  // a bright plate
    s.section("KhSAf", "G C", 4);                          // intro
    s.section("KHBSOY4", "G C D C", 8);                    // verse
    s.section("KHBSOCLUY4", "Em C G D", 8);                // chorus
    s.section("KHBSOL4", "G C D C", 8);                    // verse, answered
    s.section("KHBSOCLUY4", "Em C G D", 8);                // chorus
    s.section("KhBXTDWVZf", "G C", 8);                     // dub
    s.section("hBAf", "Em D", 2);                          // break
    s.section("KHBSOCLUY4", "Em C G D", 8);                // chorus
    s.section("KHBSATf", "G C", 4);                        // outro
    s.section("E", "G", 1);
    return s;
}

Song dubPlateSpecial() {  // steppers, melodica, heavy dub
    Song s;
    s.bpm = 70;
    s.swing = 0.1;
    s.seed = 202;
    s.keyPc = 9;
    s.minorKey = true;
    s.bassLow = 33;
    s.skank = 0;
    s.leadType = MELODICA;
    s.leadLo = 64;
    s.leadHi = 79;
    s.bassTone = 0.3;
    s.bassMain = pattern(2);
    s.bassAlt = pattern(9);
    s.echoSteps = 3;
    s.echoFb = 0.58;
    s.kit.kickPitch = 41;
    s.kit.kickDecay = 0.3;
    s.kit.kickClick = 0.2;
    s.kit.rimTune = 0.92;
    s.kit.snareTune = 0.9;
    s.kit.hatCut = 5200;
    s.kit.hatMetal = 3.1;
    s.kit.hatDecay = 0.05;
    s.levelBass = 0.65;
    s.levelOrgan = 0.3;
    s.levelKick = 0.8;
    const double ob[9] = {6, 0, 8, 4, 0, 0, 0, 0, 0};
    std::copy(ob, ob + 9, s.organBars);
    s.levelLead = 1.35;
    s.kit.backbeat = SNARE;
    s.bassCut = 520;
    s.air = 11;
    s.width = 1.7;
    s.skankOverLead = 8;
    s.headroom = -1.5;
    s.room = Room{SPRING, 2.6, 1.0, 0.45, 0.03, 180, 1.6};  // the long dub spring
    s.section("PhA", "Am", 2);                              // intro
    s.section("PhBAf", "G", 2);
    s.section("PHBSOY4", "Am Am_G Am Dm_Em", 8);  // verse
    s.section("PhBXDTZ4", "Am G", 8);             // dub
    s.section("PHBSOLUY4", "Dm Am Dm Em", 8);     // chorus
    s.section("hBAf", "Am", 2);                   // break
    s.section("PBhXTWVf", "Am G", 8);             // dub, dropped out
    s.section("PHBSOY4", "Am Am_G Am Dm_Em", 4);  // verse
    s.section("PHBSOLUY4", "Dm Am Dm Em", 8);     // chorus
    s.section("PhBXDTf", "Am G", 4);              // outro
    s.section("E", "Am", 1);
    return s;
}

Song palmTreeRadio() {  // rockers, three-part horns
    Song s;
    s.bpm = 84;
    s.swing = 0.08;
    s.seed = 303;
    s.keyPc = 2;
    s.bassLow = 33;
    s.skank = 2;
    s.pianoSteps = 1;
    s.leadType = HORNS;
    s.hornParts = 3;
    s.leadLo = 69;
    s.leadHi = 83;
    s.bassTone = 0.7;
    s.levelLead = 1.09;
    s.skankOverLead = 6;
    s.leadTone = 0.8;
    s.width = 1.05;
    s.bassMain = pattern(5);
    s.bassAlt = pattern(3);
    s.echoSteps = 2;
    s.echoFb = 0.42;
    s.hatMode = 3;
    s.ghost = 0.35;
    s.kit.kickPitch = 60;
    s.kit.kickDecay = 0.16;
    s.kit.kickClick = 0.5;
    s.kit.rimTune = 1.12;
    s.kit.snareTune = 1.15;
    s.kit.snareDecay = 0.08;
    s.kit.hatCut = 9000;
    s.kit.hatMetal = 5.6;
    s.kit.hatDecay = 0.028;
    s.kit.backbeat = BOTH;
    s.kit.perc = WOODBLOCK;
    s.bassCut = 1300;
    s.air = 8.2;
    s.room = Room{ROOM, 0.6, 0.5, 0.2, 0.008, 350, 2.5};  // a small live room
    s.section("RHBSCLf", "G A F#m Bm", 4);                // intro: the horns' hook at full band
    s.section("RhBSAY4", "D Bm G A", 8);                  // verse, pared back
    s.section("RHBSCLUY4", "G A F#m Bm", 8);              // chorus, horns
    s.section("RHBSCY4", "D Bm G A", 8);                  // verse
    s.section("RHBSCLUY4", "G A F#m Bm", 8);              // chorus
    s.section("RHBSOC4", "Em A D Bm", 4);                 // bridge
    s.section("RhBXDTWVf", "D Bm", 8);                    // dub
    s.section("hBAf", "G A", 2);                          // break
    s.section("RHBSCLUY4", "G A F#m Bm", 8);              // chorus
    s.section("RHBSCLf", "D Bm G A", 8);                  // outro, horns
    s.section("E", "D", 1);
    return s;
}

Song slowTide() {  // one-drop, slow, guitar lead
    Song s;
    s.bpm = 66;
    s.swing = 0.2;
    s.seed = 404;
    s.keyPc = 4;
    s.minorKey = true;
    s.bassLow = 28;
    s.skank = 0;
    s.leadType = GUITAR;
    s.leadLo = 71;
    s.leadHi = 88;
    s.bassTone = 0.35;
    s.bassMain = pattern(6);
    s.bassAlt = pattern(1);
    s.echoSteps = 3;
    s.echoFb = 0.55;
    s.hatMode = 1;
    s.kit.kickPitch = 43;
    s.kit.kickDecay = 0.28;
    s.kit.rimTune = 0.96;
    s.kit.hatCut = 6000;
    s.kit.hatMetal = 3.6;
    s.kit.hatDecay = 0.045;
    s.levelSkank = 0.75;
    s.levelLead = 1.95;
    s.leadCarve = 7;  // the guitar sings in the skank's own register
    s.width = 1.05;
    s.leadTone = 0.85;
    s.kit.backbeat = CROSS_STICK;
    s.kit.perc = CONGAS;
    s.bassCut = 650;
    s.air = 10.2;
    s.headroom = -1.8;
    s.skankOverLead = 7.5;
    s.room = Room{PLATE, 2.8, 1.4, 0.55, 0.035, 200, 2.2};  // a large, dark plate
    s.section("KAf", "Em C", 4);                            // intro
    s.section("KHBSAY4", "Em C G D", 8);                    // verse
    s.section("KHBSACLUY4", "C D Em Em", 8);                // chorus
    s.section("KhBXDTWVf", "Em D", 8);                      // dub
    s.section("KHBSAL4", "Em C G D", 8);                    // verse
    s.section("hBAf", "C D", 2);                            // break
    s.section("KHBSOCLUY4", "C D Em Em", 8);                // chorus
    s.section("KhBATf", "Em D", 4);                         // outro
    s.section("E", "Em", 1);
    return s;
}

Song goldenDub() {  // steppers, two-part horns
    Song s;
    s.bpm = 74;
    s.swing = 0.05;
    s.seed = 505;
    s.keyPc = 0;
    s.minorKey = true;
    s.bassLow = 31;
    s.skank = 2;
    s.leadType = HORNS;
    s.hornParts = 2;
    s.leadLo = 65;
    s.leadHi = 80;
    s.bassTone = 0.5;
    s.bassMain = pattern(1);
    s.bassAlt = pattern(8);
    s.levelLead = 1.4;
    s.skankOverLead = 12;
    s.leadTone = 0.75;
    s.width = 0.87;
    s.air = 9.5;
    s.headroom = -1.7;
    s.echoSteps = 3;
    s.echoFb = 0.52;
    s.ghost = 0.2;
    s.hatMode = 1;
    s.kit.kickPitch = 46;
    s.kit.kickDecay = 0.18;
    s.kit.rimTune = 0.88;
    s.kit.snareTune = 0.95;
    s.kit.snareDecay = 0.14;
    s.kit.hatCut = 7400;
    s.kit.hatMetal = 4.8;
    s.levelKick = 0.75;
    s.kit.backbeat = SNARE;
    s.kit.perc = SHAKER;
    s.bassCut = 780;
    s.room = Room{SPRING, 1.6, 0.8, 0.3, 0.02, 280, 2.0};  // a short, bright spring
    s.section("PhBXTZf", "Cm Bb", 4, 4);                   // intro: straight in on the dub
    s.section("PHBSOY4", "Cm Bb Ab G", 8);                 // verse
    s.section("PHBSOLUY4", "Ab Bb Cm Cm", 8);              // chorus, horns
    s.section("PHBXTZ4", "Cm Bb", 4, 4);                   // dub on a steppers line
    s.section("hBAf", "Ab G", 2);                          // break
    s.section("PHBSOLY4", "Cm Bb Ab G", 8);                // verse, horns
    s.section("PhBXDTWVf", "Cm Cm", 8);                    // dub, dropped out
    s.section("PHBSOLUY4", "Ab Bb Cm Cm", 8);              // chorus
    s.section("PhBXTZ4", "Cm Bb", 8, 4);                   // outro: back into the dub
    s.section("E", "Cm", 1);
    return s;
}

Song beachShackBlues() {  // rockers shuffle, harmonica, twelve-bar
    Song s;
    s.bpm = 80;
    s.swing = 0.3;
    s.seed = 606;
    s.keyPc = 4;
    s.blues = true;
    s.bassLow = 28;
    s.skank = 0;
    s.leadType = HARMONICA;
    s.leadLo = 64;
    s.leadHi = 83;
    s.bassTone = 0.6;
    s.bassMain = pattern(7);
    s.bassAlt = pattern(8);
    s.hatMode = 2;
    s.echoSteps = 3;
    s.echoFb = 0.45;
    s.ghost = 0.3;
    s.kit.kickPitch = 58;
    s.kit.kickDecay = 0.14;
    s.kit.kickClick = 0.45;
    s.kit.rimTune = 1.05;
    s.kit.snareTune = 1.08;
    s.kit.hatCut = 8400;
    s.kit.hatMetal = 5.0;
    s.kit.hatDecay = 0.03;
    const double ob[9] = {8, 8, 8, 0, 0, 0, 0, 0, 0};
    std::copy(ob, ob + 9, s.organBars);
    const char* twelve = "E7 E7 E7 E7 A7 A7 E7 E7 B7 A7 E7 B7";
    s.levelLead = 1.29;
    s.kit.backbeat = BOTH;
    s.kit.perc = SHAKER;
    s.bassCut = 1100;
    s.air = 8.2;
    s.room = Room{ROOM, 1.1, 1.0, 0.45, 0.012, 300, 2.2};  // a wooden room
    s.section("hOALf", "E7 B7", 4);                        // intro: harmonica over the organ, no kit
    s.section("RHBSOY4", twelve, 12);                      // head
    s.section("RHBSOLUY4", twelve, 12);                    // harmonica chorus
    s.section("hBAf", "A7 B7", 2);                         // break
    s.section("RHBSOCY4", twelve, 12);                     // head, shaker in
    s.section("RHBSOLCUY4", twelve, 12);                   // harmonica chorus
    s.section("RhBXDTWVf", "E7 A7", 8);                    // dub to the end
    s.section("RhBSATf", "E7 B7", 4);                      // outro
    s.section("E", "E7", 1);
    return s;
}

// ---------------------------------------------------------------- output

void put16(FILE* f, uint16_t v) {
    std::fputc(v & 0xff, f);
    std::fputc(v >> 8, f);
}
void put32(FILE* f, uint32_t v) {
    put16(f, v & 0xffff);
    put16(f, v >> 16);
}

bool writeWav(const char* path, const Rendered& m) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    uint32_t frames = static_cast<uint32_t>(m.l.size()), bytes = frames * 4;
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);
    put16(f, 2);
    put32(f, SR);
    put32(f, SR * 4);
    put16(f, 4);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, bytes);
    for (uint32_t i = 0; i < frames; ++i) {
        for (double x : {m.l[i], m.r[i]}) {
            long v = std::lround(std::clamp(x, -1.0, 1.0) * 32767.0);
            put16(f, static_cast<uint16_t>(static_cast<int16_t>(v)));
        }
    }
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool notes = argc == 3 && std::strcmp(argv[1], "--notes") == 0;
    const char* track = notes ? argv[2] : argc == 3 ? argv[1] : "";
    if (std::strlen(track) != 1 || track[0] < '1' || track[0] > '6') {
        std::fprintf(stderr, "usage: dubsynth <track 1..6> <out.wav>\n       dubsynth --notes <track 1..6>\n");
        return 2;
    }
    Song (*const songs[6])() = {islandMorning, dubPlateSpecial, palmTreeRadio, slowTide, goldenDub, beachShackBlues};
    Song s = songs[track[0] - '1']();
    if (notes) {
        dumpNotes(s, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    Rendered m = render(s);
    double raw = lufs(m.l, m.r);
    const char* solo = std::getenv("DUBSYNTH_SOLO");
    std::vector<double> gains;
    master(m, CEILING * dbToGain(s.headroom), solo && *solo ? &gains : nullptr);
    trimTail(m);
    if (solo && *solo) {  // the groups alone, each sample at the gain the whole mix got there
        const size_t frames = m.l.size();
        soloMask = parseSolo(solo);
        m = render(s);
        m.l.resize(frames);
        m.r.resize(frames);
        for (size_t i = 0; i < frames; ++i) {
            m.l[i] *= gains[i];
            m.r[i] *= gains[i];
        }
    }
    double peak = 0;
    for (size_t i = 0; i < m.l.size(); ++i) peak = std::max({peak, std::fabs(m.l[i]), std::fabs(m.r[i])});
    std::fprintf(stderr, "track %s: %.1f s, mix %.2f LUFS, out %.2f LUFS, peak %.2f dBFS\n", track,
                 static_cast<double>(m.l.size()) / SR, raw, lufs(m.l, m.r), 20 * std::log10(peak));
    if (!writeWav(argv[2], m)) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
