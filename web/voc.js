// Creative Voice Files (.VOC, the Sound Blaster's format) as WAV, so the
// page can play a sound from an archive. A VOC file is a 26-byte header
// ("Creative Voice File", 0x1A, the offset of the first block, the version
// and its check) and a chain of blocks, each a type byte and, except for the
// terminator (type 0), a 24-bit little-endian length and that many bytes:
//   1 sound data: time constant, codec, samples (rate 1000000 / (256 - tc))
//   2 more samples in the format of the block before
//   3 silence: samples less one (16 bits), time constant
//   4 marker, 5 text, 6 repeat start, 7 repeat end: nothing to hear
//   8 extended: time constant (16 bits: 65536 - 256000000 / (channels *
//     rate)), codec, mode (0 mono, 1 stereo); holds for the next block 1
//   9 sound data: rate (32 bits), bits, channels, codec (16 bits), 4 bytes
//     reserved, samples
// Codec 0 is 8-bit unsigned PCM, codec 4 (block 9 only) 16-bit signed PCM;
// the packed ADPCM codecs are not read. The WAV has the format of the first
// sound block; a later block of another format ends the sound there.

const Signature = 'Creative Voice File\x1a';
const Unsigned8 = 0;
const Signed16 = 4;
// The packed codecs: 4-, 2.6- and 2-bit ADPCM, A-law, mu-law, 16-bit ADPCM.
const Packed = new Set([1, 2, 3, 6, 7, 0x200]);

// Whether the bytes begin as a VOC file does.
export function IsVoc(bytes) {
  if (bytes.length < Signature.length) return false;
  for (let i = 0; i < Signature.length; ++i) {
    if (bytes[i] !== Signature.charCodeAt(i)) return false;
  }
  return true;
}

// The sound of a VOC file as {wav, rate, channels, bits, seconds, note}, or
// {error} with a sentence saying why it cannot be played. note, when set,
// says what of the file was left out.
export function VocToWav(bytes) {
  if (!IsVoc(bytes) || bytes.length < 26) return {error: 'This is not a Creative Voice File.'};
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = view.getUint16(20, true);
  let format = null;  // of the sound so far: {rate, channels, bits}
  let extended = null;  // a block 8's format, for the next block 1
  const pieces = [];
  let note = '';

  // Adds samples in the given format; false when it is not the sound's.
  const Take = (piece, rate, channels, bits) => {
    if (!format) format = {rate, channels, bits};
    if (format.rate !== rate || format.channels !== channels || format.bits !== bits) {
      note = 'The sound changes its format after ' + Seconds() + ' s; the rest is left out.';
      return false;
    }
    pieces.push(piece);
    return true;
  };
  const Bytes = () => pieces.reduce((sum, piece) => sum + piece.length, 0);
  const Seconds = () => (format ? Bytes() / (format.rate * format.channels * format.bits / 8) : 0)
      .toFixed(2);

  let last = null;  // the format of the last sound block, for block 2
  for (;;) {
    if (at >= bytes.length) {
      note = note || 'The file ends without its terminator block.';
      break;
    }
    const type = bytes[at];
    if (type === 0) break;
    if (at + 4 > bytes.length) {
      note = 'The file ends inside a block.';
      break;
    }
    const length = bytes[at + 1] | (bytes[at + 2] << 8) | (bytes[at + 3] << 16);
    const start = at + 4;
    let end = start + length;
    if (end > bytes.length) {
      note = 'The file ends inside a block: the sound is cut short.';
      end = bytes.length;
    }
    const body = bytes.subarray(start, end);
    let sound = null;  // {rate, channels, bits, codec, samples}
    if (type === 1 && body.length >= 2) {
      if (extended) {
        sound = {...extended, bits: 8, samples: body.subarray(2)};
        extended = null;
      } else {
        sound = {rate: Math.round(1e6 / (256 - body[0])), channels: 1, bits: 8, codec: body[1],
          samples: body.subarray(2)};
      }
    } else if (type === 2 && last) {
      sound = {...last, samples: body};
    } else if (type === 3 && body.length >= 3) {
      const count = (body[0] | (body[1] << 8)) + 1;
      const rate = Math.round(1e6 / (256 - body[2]));
      const silence = format || {rate, channels: 1, bits: 8};
      const size = count * silence.channels * silence.bits / 8;
      const quiet = new Uint8Array(size).fill(silence.bits === 8 ? 0x80 : 0);
      if (!Take(quiet, silence.rate, silence.channels, silence.bits)) break;
    } else if (type === 8 && body.length >= 4) {
      const constant = body[0] | (body[1] << 8);
      const channels = body[3] === 1 ? 2 : 1;
      extended = {rate: Math.round(256e6 / ((65536 - constant) * channels)), channels,
        codec: body[2]};
    } else if (type === 9 && body.length >= 12) {
      const rate = body[0] | (body[1] << 8) | (body[2] << 16) | (body[3] * 2 ** 24);
      sound = {rate, bits: body[4], channels: body[5], codec: body[6] | (body[7] << 8),
        samples: body.subarray(12)};
    }
    if (sound) {
      const plain = (sound.codec === Unsigned8 && sound.bits === 8) ||
          (sound.codec === Signed16 && sound.bits === 16);
      if (!plain || sound.rate <= 0 || sound.channels < 1) {
        if (!format) {
          const codec = '(codec ' + sound.codec + ')';
          return {error: Packed.has(sound.codec) ?
            'The sound is in a packed format ' + codec + ' that the page does not play.' :
            'The sound block names a codec that Creative Voice Files do not have ' + codec + '.'};
        }
        note = 'The sound changes its format after ' + Seconds() + ' s; the rest is left out.';
        break;
      }
      last = sound;
      if (!Take(sound.samples, sound.rate, sound.channels, sound.bits)) break;
    }
    if (end < start + length) break;
    at = end;
  }
  if (!format || Bytes() === 0) return {error: 'The file holds no sound.'};
  return {wav: Wav(pieces, format), ...format, seconds: Number(Seconds()), note};
}

// A WAV file (RIFF, PCM) of the samples.
function Wav(pieces, {rate, channels, bits}) {
  const size = pieces.reduce((sum, piece) => sum + piece.length, 0);
  const wav = new Uint8Array(44 + size);
  const view = new DataView(wav.buffer);
  const text = (at, word) => [...word].forEach((c, i) => (wav[at + i] = c.charCodeAt(0)));
  const frame = channels * bits / 8;
  text(0, 'RIFF');
  view.setUint32(4, 36 + size, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);  // PCM
  view.setUint16(22, channels, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * frame, true);
  view.setUint16(32, frame, true);
  view.setUint16(34, bits, true);
  text(36, 'data');
  view.setUint32(40, size, true);
  let at = 44;
  for (const piece of pieces) {
    wav.set(piece, at);
    at += piece.length;
  }
  return wav;
}
