#!/usr/bin/env python3
"""Moves each constant of the tap by one step (a float to the next float up, a double to the
next double, an integer by one), rebuilds the engine's tests in the release tree, runs them and
tells which tests fail; then puts the source back. A constant no test notices is reported as
not caught. With --sine, mutations the engine's tests pass are also run through the exhaustive
sine and tangent check (on four CPUs).

    scripts/mutate-constants.py [--list] [--sine] [ID ...]

Run it from a clean engine/ (it restores each file with git checkout) after
`cmake --preset release`; it is no part of the test command.
"""
import json
import os
import re
import struct
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ENGINE_TESTS = 'build/tests/engine/flintwick_engine_tests'
SINE_CHECK = 'build/tests/engine/flintwick_sine_check'


def next_float_up(text):
    """The float after the float literal text (decimal or hex), as a float literal."""
    value = float.fromhex(text) if 'x' in text.lower() else float(text)
    bits = struct.unpack('<I', struct.pack('<f', value))[0]
    if value == 0.0:
        bits = 1
    elif value > 0.0:
        bits += 1
    else:
        bits -= 1
    up = struct.unpack('<f', struct.pack('<I', bits))[0]
    return hex_float(up, 6) + 'f'


def next_double_up(text):
    """The double after the double literal text, as a hex double literal."""
    value = float.fromhex(text) if 'x' in text.lower() else float(text)
    bits = struct.unpack('<Q', struct.pack('<d', value))[0]
    bits = bits + 1 if value >= 0.0 else bits - 1
    return hex_float(struct.unpack('<d', struct.pack('<Q', bits))[0], 13)


def hex_float(x, digits):
    """x in hex, its fraction trimmed of zeros (a float's 23 bits fit in 6 hex digits)."""
    sign = '-' if x < 0 else ''
    mantissa, exponent = float.hex(abs(x))[2:].split('p')
    whole, _, fraction = mantissa.partition('.')
    if whole == '0':  # a subnormal float is a normal double
        return sign + float.hex(abs(x))
    fraction = fraction[:digits].rstrip('0')
    return '%s0x%s%s%sp%s' % (sign, whole, '.' if fraction else '', fraction, exponent)


nf, nd = next_float_up, next_double_up
MUTATIONS = []


def add(name, path, old, new):
    MUTATIONS.append((name, path, old, new))


TV, VF, VR, TE = 'engine/TapVoice.h', 'engine/VoiceFormulas-inl.h', 'engine/VoiceRecurrence-inl.h', 'engine/TapEngine.cpp'

# TapVoice.h: the named constants
add('numVoices', TV, 'numVoices = 16;', 'numVoices = 17;')
add('twoPi', TV, 'twoPi = 6.2831855f;', 'twoPi = %s;' % nf('6.2831855'))
add('tapSilenceLevel', TV, 'tapSilenceLevel = 0.0001f;', 'tapSilenceLevel = %s;' % nf('0.0001'))
add('tailSeconds', TV, 'tailSeconds = 1.5;', 'tailSeconds = %s;' % nd('1.5'))
add('noiseHighPassHz', TV, 'noiseHighPassHz = 3000.0;', 'noiseHighPassHz = %s;' % nd('3000.0'))
add('noiseFilterDamping', TV, 'noiseFilterDamping = 1.4144272f;', 'noiseFilterDamping = %s;' % nf('1.4144272'))
add('bodyLowestHz', TV, 'bodyLowestHz = 800.0f;', 'bodyLowestHz = %s;' % nf('800'))
add('bodySpanHz', TV, 'bodySpanHz = 700.0f;', 'bodySpanHz = %s;' % nf('700'))
add('bodyFilterDamping', TV, 'bodyFilterDamping = 0.125f;', 'bodyFilterDamping = %s;' % nf('0.125'))
add('pingLowestHz', TV, 'pingLowestHz = 3000.0f;', 'pingLowestHz = %s;' % nf('3000'))
add('pingSpanHz', TV, 'pingSpanHz = 5000.0f;', 'pingSpanHz = %s;' % nf('5000'))
add('noiseGain', TV, 'noiseGain = 0.6f;', 'noiseGain = %s;' % nf('0.6'))
add('bodyGain', TV, 'bodyGain = 3.5f;', 'bodyGain = %s;' % nf('3.5'))
add('pingGain', TV, 'pingGain = 0.7f;', 'pingGain = %s;' % nf('0.7'))
add('outputGain', TV, 'outputGain = 0.6f;', 'outputGain = %s;' % nf('0.6'))
add('velocityFloor', TV, 'velocityFloor = 0.4f;', 'velocityFloor = %s;' % nf('0.4'))
add('velocitySpan', TV, 'velocitySpan = 0.6f;', 'velocitySpan = %s;' % nf('0.6'))
add('maxFilterRatio', TV, 'maxFilterRatio = 0.49f;', 'maxFilterRatio = %s;' % nf('0.49'))
# The records' defaults
tiny = nf('0')
for field in ['ic1eq', 'ic2eq', 'a1', 'a2', 'a3', 'k']:
    add('Svf.' + field, TV, 'float %s { 0.0f };' % field, 'float %s { %s };' % (field, tiny))
add('Voice.active', TV, 'bool active { false };', 'bool active { true };')
for field in ['amplitude', 'decayCoeff', 'noiseWeight', 'bodyWeight', 'pingWeight', 'phase', 'phaseIncrement']:
    add('Voice.' + field, TV, 'float %s { 0.0f };' % field, 'float %s { %s };' % (field, tiny))
add('Voice.velocity', TV, 'float velocity { 1.0f };', 'float velocity { %s };' % nf('1'))
add('Voice.rngState', TV, 'uint32_t rngState { 1 };', 'uint32_t rngState { 2 };')
# decaySecondsFor, decayCoefficient
add('decaySecondsFor.scale', TV, 'decayMs * 0.001f;', 'decayMs * %s;' % nf('0.001'))
add('decaySecondsFor.compare', TV, 't > 0.001f ?', 't > %s ?' % nf('0.001'))
add('decaySecondsFor.least', TV, 't : 0.001f;', 't : %s;' % nf('0.001'))
add('decayCoefficient.ln1000', TV, '-6.9077554f', nf('-6.9077554'))
# filterTangent
add('tangent.halfPiHigh', TV, 'halfPiHigh = 0x1.921fb54442d18p+0', 'halfPiHigh = ' + nd('0x1.921fb54442d18p+0'))
add('tangent.halfPiLow', TV, 'halfPiLow = 0x1.1a62633145c07p-54', 'halfPiLow = ' + nd('0x1.1a62633145c07p-54'))
add('tangent.quarterPi', TV, 'quarterPi = 0x1.921fb54442d18p-1', 'quarterPi = ' + nd('0x1.921fb54442d18p-1'))
add('tangent.sinStart', TV, 'auto sinPoly = 1.0,', 'auto sinPoly = %s,' % nd('1.0'))
add('tangent.cosStart', TV, 'cosPoly = 1.0;', 'cosPoly = %s;' % nd('1.0'))
add('tangent.sinTerms', TV, 'int i = 11;', 'int i = 12;')
add('tangent.sinLast', TV, 'i >= 1; --i)\n        sinPoly', 'i >= 2; --i)\n        sinPoly')
add('tangent.sinOne', TV, 'sinPoly = 1.0 -', 'sinPoly = %s -' % nd('1.0'))
add('tangent.sin2i', TV, '(2 * i * (2 * i + 1))', '(3 * i * (2 * i + 1))')
add('tangent.sin2iPlus', TV, '(2 * i * (2 * i + 1))', '(2 * i * (3 * i + 1))')
add('tangent.sinPlus1', TV, '(2 * i * (2 * i + 1))', '(2 * i * (2 * i + 2))')
add('tangent.cosTerms', TV, 'int i = 12;', 'int i = 13;')
add('tangent.cosLast', TV, 'i >= 1; --i)\n        cosPoly', 'i >= 2; --i)\n        cosPoly')
add('tangent.cosOne', TV, 'cosPoly = 1.0 -', 'cosPoly = %s -' % nd('1.0'))
add('tangent.cos2i', TV, '((2 * i - 1) * 2 * i)', '((3 * i - 1) * 2 * i)')
add('tangent.cosMinus1', TV, '((2 * i - 1) * 2 * i)', '((2 * i - 2) * 2 * i)')
add('tangent.cosTimes2', TV, '((2 * i - 1) * 2 * i)', '((2 * i - 1) * 3 * i)')
# filterTuning
add('tuning.pi', TV, 'maxFilterRatio) * 3.1415927f', 'maxFilterRatio) * ' + nf('3.1415927'))
add('tuning.a1One', TV, 'a1 = 1.0f /', 'a1 = %s /' % nf('1'))
add('tuning.a1Plus1', TV, '* g + 1.0f)', '* g + %s)' % nf('1'))
# claimVoice
add('claimVoice.first', TV, 'for (int v = 0; v < numVoices; ++v)', 'for (int v = 1; v < numVoices; ++v)')
add('claimVoice.bit', TV, '(sounding & (1u << v))', '(sounding & (2u << v))')
add('claimVoice.next', TV, '(stealIndex + 1) % numVoices', '(stealIndex + 2) % numVoices')

# VoiceFormulas-inl.h: the sine
add('sine.twoOverPi', VF, 'twoOverPi = 0x1.45f306p-1f', 'twoOverPi = ' + nf('0x1.45f306p-1'))
add('sine.roundingShift', VF, 'roundingShift = 0x1.8p23f', 'roundingShift = ' + nf('0x1.8p23'))
for name, value in [('halfPi1', '0x1.921fap+0'), ('halfPi2', '0x1.54442p-20'), ('halfPi3', '0x1.a308d4p-41'),
                    ('s3', '-0x1.555546p-3'), ('s5', '0x1.110772p-7'), ('s7', '-0x1.995346p-13'),
                    ('c4', '0x1.55554ap-5'), ('c6', '-0x1.6c0c2ep-10'), ('c8', '0x1.99ea44p-16')]:
    add('sine.' + name, VF, '%s = %sf' % (name, value), '%s = %s' % (name, nf(value)))
add('sine.cosOne', VF, 'hn::Sub (hn::Set (d, 1.0f), hn::Sub (hn::Mul (hn::Set (d, 0.5f)', 'hn::Sub (hn::Set (d, %s), hn::Sub (hn::Mul (hn::Set (d, 0.5f)' % nf('1'))
add('sine.cosHalf', VF, 'hn::Set (d, 0.5f)', 'hn::Set (d, %s)' % nf('0.5'))
add('sine.oddBit', VF, 'hn::TestBit (quadrant, hn::Set (du, 1u))', 'hn::TestBit (quadrant, hn::Set (du, 2u))')
add('sine.signShift', VF, 'ShiftLeft<30>', 'ShiftLeft<31>')
add('sine.signMask', VF, '0x80000000u', '0x80000001u')
# unsigned to float, noise
add('toFloat.shift', VF, 'ShiftRight<16> (u)', 'ShiftRight<17> (u)')
add('toFloat.mask', VF, '0xFFFFu', '0x10000u')
add('toFloat.scale', VF, '65536.0f', nf('65536'))
add('noise.shift13', VF, 'ShiftLeft<13>', 'ShiftLeft<14>')
add('noise.shift17', VF, 'ShiftRight<17> (r)', 'ShiftRight<18> (r)')
add('noise.shift5', VF, 'ShiftLeft<5>', 'ShiftLeft<6>')
add('noise.scale', VF, '0x1p-31f', nf('0x1p-31'))
add('noise.offset', VF, 'hn::Set (d, 0x1p-31f)), hn::Set (d, 1.0f)', 'hn::Set (d, 0x1p-31f)), hn::Set (d, %s)' % nf('1'))

# VoiceRecurrence-inl.h
add('recurrence.firstFrame', VR, 'int frame = 0;', 'int frame = 1;')
for field in ['amplitude', 'phase', 'noiseIc1', 'noiseIc2', 'rngState']:
    add('recurrence.store.' + field, VR, 'lanes.%s, 0);' % field, 'lanes.%s, 1);' % field)
add('recurrence.store.bodyIc1', VR, 'store (keptBodyIc1, lanes.bodyIc1, 0);', 'store (keptBodyIc1, lanes.bodyIc1, 1);')
add('recurrence.store.bodyIc2', VR, 'store (keptBodyIc2, lanes.bodyIc2, 0);', 'store (keptBodyIc2, lanes.bodyIc2, 1);')

# TapEngine.cpp: the tap's block values and start
add('engine.goldenRatioStep', TE, '0x9E3779B9u;', '0x9E3779BAu;')
add('engine.clampLow', TE, 'x < 0.0f ? 0.0f', 'x < %s ? 0.0f' % tiny)
add('engine.clampLowValue', TE, 'x < 0.0f ? 0.0f :', 'x < 0.0f ? %s :' % tiny)
add('engine.clampHigh', TE, '(x > 1.0f ? 1.0f : x)', '(x > %s ? 1.0f : x)' % nf('1'))
add('engine.clampHighValue', TE, '(x > 1.0f ? 1.0f : x)', '(x > 1.0f ? %s : x)' % nf('1'))
add('engine.materialLow', TE, 'M < 0.0f ? 0.0f', 'M < %s ? 0.0f' % tiny)
add('engine.materialLowValue', TE, 'M < 0.0f ? 0.0f :', 'M < 0.0f ? %s :' % tiny)
add('engine.materialHigh', TE, 'std::min (1.0f, M)', 'std::min (%s, M)' % nf('1'))
add('engine.noiseEdge', TE, '(0.4f - m) / 0.4f', '(%s - m) / 0.4f' % nf('0.4'))
add('engine.noiseRamp', TE, '(0.4f - m) / 0.4f', '(0.4f - m) / %s' % nf('0.4'))
add('engine.pingEdge', TE, '(m - 0.6f) / 0.4f', '(m - %s) / 0.4f' % nf('0.6'))
add('engine.pingRamp', TE, '(m - 0.6f) / 0.4f', '(m - 0.6f) / %s' % nf('0.4'))
add('engine.bodyFloor', TE, 'std::max (0.0f, (1.0f', 'std::max (%s, (1.0f' % tiny)
add('engine.bodyWhole', TE, '(1.0f - b.noiseWeight)', '(%s - b.noiseWeight)' % nf('1'))
add('engine.tuningEdge', TE, '(m - 0.3f) / 0.4f', '(m - %s) / 0.4f' % nf('0.3'))
add('engine.tuningRamp', TE, '(m - 0.3f) / 0.4f', '(m - 0.3f) / %s' % nf('0.4'))
add('engine.tuningLow', TE, 'x < 0.0f ? bodyLowestHz', 'x < %s ? bodyLowestHz' % tiny)
add('engine.tuningHigh', TE, 'x > 1.0f ? bodyLowestHz', 'x > %s ? bodyLowestHz' % nf('1'))
add('engine.prepareSeed', TE, 'noiseSeed = goldenRatioStep;', 'noiseSeed = goldenRatioStep + 1u;')
add('engine.voiceBit', TE, 'L.sounding |= 1u << v;', 'L.sounding |= 2u << v;')
add('engine.seedOdd', TE, 'noiseSeed | 1u;', 'noiseSeed | 2u;')
add('engine.startNoiseState', TE, 'L.noiseIc2[v] = 0.0f;', 'L.noiseIc2[v] = %s;' % tiny)
add('engine.startBodyState', TE, 'L.bodyIc2[v] = 0.0f;', 'L.bodyIc2[v] = %s;' % tiny)
add('engine.startPhase', TE, 'L.phase[v] = 0.0f;', 'L.phase[v] = %s;' % tiny)
add('engine.startAmplitude', TE, 'L.amplitude[v] = 1.0f;', 'L.amplitude[v] = %s;' % nf('1'))



def run(cmd, timeout=None):
    return subprocess.run(cmd, cwd=ROOT, capture_output=True, text=True, timeout=timeout)


def build(targets):
    return run(['cmake', '--build', '--preset', 'release', '-j', '4', '--target'] + targets)


def outcome_of(sine):
    """Builds and runs the tests on the source as it is; what they say."""
    targets = ['flintwick_engine_tests'] + (['flintwick_sine_check'] if sine else [])
    built = build(targets)
    if built.returncode != 0:
        errors = [line.strip() for line in built.stdout.splitlines() if 'error' in line]
        return 'build fails: ' + (errors[-1][:200] if errors else 'see the build')

    result = run([ENGINE_TESTS], timeout=900)
    if sine and result.returncode == 0:
        result = run(['taskset', '-c', '0-3', SINE_CHECK], timeout=3600)

    failed = sorted(set(re.findall(r'^\[  FAILED  \] (\w+\.\w+)', result.stdout, re.M)))
    if result.returncode < 0:
        return 'tests end by signal %d' % -result.returncode
    if failed:
        return 'caught: ' + ' '.join(failed)
    if result.returncode != 0:
        return 'tests exit with %d' % result.returncode
    return 'NOT CAUGHT'


def main():
    args = sys.argv[1:]
    if '--list' in args:
        for name, path, old, new in MUTATIONS:
            print('%-30s %s: %s -> %s' % (name, path, old.replace('\n', ' '), new.replace('\n', ' ')))
        return 0

    sine = '--sine' in args
    wanted = {a for a in args if not a.startswith('--')}
    unknown = wanted - {m[0] for m in MUTATIONS}
    if unknown:
        sys.exit('no such mutation: ' + ' '.join(sorted(unknown)))
    if run(['git', 'diff', '--quiet', '--', 'engine']).returncode != 0:
        sys.exit('engine/ has changes of its own: commit or stash them first')

    results = []
    for name, path, old, new in MUTATIONS:
        if wanted and name not in wanted:
            continue
        file = os.path.join(ROOT, path)
        with open(file) as f:
            text = f.read()
        if old not in text:
            outcome = 'MUTATION NOT APPLIED: the source no longer has this text'
        else:
            try:
                with open(file, 'w') as f:
                    f.write(text.replace(old, new, 1))
                outcome = outcome_of(sine)
            finally:
                run(['git', 'checkout', '--', path])
        print('%-30s %s' % (name, outcome), flush=True)
        results.append({'constant': name, 'file': path, 'from': old, 'to': new, 'outcome': outcome})

    build(['flintwick_engine_tests'] + (['flintwick_sine_check'] if sine else []))
    with open(os.path.join(ROOT, 'build', 'mutate-constants.json'), 'w') as f:
        json.dump(results, f, indent=1)
    return 0


if __name__ == '__main__':
    sys.exit(main())
