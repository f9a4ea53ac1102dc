#!/usr/bin/env python3
"""Build and check the engine's built-in pinyin dictionary (ime_core/data/lexicon.tsv).

Build mode reads two unpacked Debian data packages and writes lexicon.tsv:

    python3 tools/make_lexicon.py [--source-root DIR] [--dict FILE] [--unihan FILE]
                                  [--output FILE]

  --source-root  directory the packages were unpacked into with `dpkg-deb -x`
                 (default: /, i.e. the packages installed with apt-get)
  --dict         pinyin_simp.dict.yaml (default: ROOT/usr/share/rime-data/...)
  --unihan       Unihan_Readings.txt.bz2 (default: ROOT/usr/share/unicode/...)
  --output       default: ime_core/data/lexicon.tsv next to this script's tools/

Check mode verifies a committed dictionary (and optionally the bigram table)
and exits non-zero with a message naming the first violation:

    python3 tools/make_lexicon.py --check ime_core/data/lexicon.tsv [--bigram FILE]

See ime_core/data/README.md for the sources and the rules applied.
Python 3 standard library only.
"""

import argparse
import bz2
import os
import re
import sys
import unicodedata

HEADER = "phrase\tpinyin\tfrequency"
MAX_FREQUENCY = 4828295
MULTI_CHAR_FLOOR = 105
RARE_CHAR_FREQUENCY = 25
MAX_PHRASE_CHARS = 4

# The 407 legal toneless syllables, in ascending UTF-8 byte order.
LEGAL_SYLLABLES = """
a ai an ang ao ba bai ban bang bao bei ben beng bi bian biao bie bin bing bo bu ca cai
can cang cao ce cen ceng cha chai chan chang chao che chen cheng chi chong chou chu chua
chuai chuan chuang chui chun chuo ci cong cou cu cuan cui cun cuo da dai dan dang dao de
dei den deng di dia dian diao die ding diu dong dou du duan dui dun duo e ei en eng er
fa fan fang fei fen feng fo fou fu ga gai gan gang gao ge gei gen geng gong gou gu gua
guai guan guang gui gun guo ha hai han hang hao he hei hen heng hong hou hu hua huai
huan huang hui hun huo ji jia jian jiang jiao jie jin jing jiong jiu ju juan jue jun ka
kai kan kang kao ke ken keng kong kou ku kua kuai kuan kuang kui kun kuo la lai lan lang
lao le lei leng li lia lian liang liao lie lin ling liu lo long lou lu luan lun luo lü
lüe ma mai man mang mao me mei men meng mi mian miao mie min ming miu mo mou mu na nai
nan nang nao ne nei nen neng ni nian niang niao nie nin ning niu nong nou nu nuan nun
nuo nü nüe o ou pa pai pan pang pao pei pen peng pi pian piao pie pin ping po pou pu qi
qia qian qiang qiao qie qin qing qiong qiu qu quan que qun ran rang rao re ren reng ri
rong rou ru ruan rui run ruo sa sai san sang sao se sen seng sha shai shan shang shao
she shen sheng shi shou shu shua shuai shuan shuang shui shun shuo si song sou su suan
sui sun suo ta tai tan tang tao te teng ti tian tiao tie ting tong tou tu tuan tui tun
tuo wa wai wan wang wei wen weng wo wu xi xia xian xiang xiao xie xin xing xiong xiu xu
xuan xue xun ya yan yang yao ye yi yin ying yo yong you yu yuan yue yun za zai zan zang
zao ze zei zen zeng zha zhai zhan zhang zhao zhe zhen zheng zhi zhong zhou zhu zhua
zhuai zhuan zhuang zhui zhun zhuo zi zong zou zu zuan zui zun zuo
""".split()
LEGAL_SET = frozenset(LEGAL_SYLLABLES)

# Rows whose values and positions callers and tests rely on; the build pins
# them to these frequencies and the check verifies their roles.
PINNED = {
    ("的", "de"): 4828295,
    ("的", "di"): 1589,
    ("了", "le"): 1500186,
    ("一个", "yi ge"): 373855,
    ("为什么", "wei shen me"): 50907,
    ("回复日期", "hui fu ri qi"): 199249,
    ("西安", "xi an"): 5095,
    ("先", "xian"): 84327,
    ("长", "chang"): 13912,
    ("长", "zhang"): 9175,
    ("㔧", "lü"): 25,
    ("潀", "zong"): 1,
}
FIRST_ROW = ("的", "de")
SECOND_ROW = ("了", "le")
LAST_ROW = ("潀", "zong")
# The most frequent row of each phrase length above one.
TOP_BY_LENGTH = {2: ("一个", "yi ge"), 3: ("为什么", "wei shen me"), 4: ("回复日期", "hui fu ri qi")}

BIGRAM_ROWS = [
    ("今天", "天气", 700000),
    ("今天", "晚上", 500000),
    ("今天", "下午", 450000),
    ("我想", "去", 500000),
    ("我想", "吃", 400000),
    ("谢谢", "你", 500000),
    ("谢谢", "不客气", 300000),
    ("你好", "世界", 260000),
    ("我们", "开始", 240000),
    ("现在", "开始", 230000),
    ("可以", "的", 220000),
    ("没有", "问题", 210000),
    ("需要", "帮忙", 200000),
    ("打开", "文件", 190000),
    ("保存", "文件", 180000),
    ("发送", "信息", 170000),
    ("输入", "拼音", 160000),
    ("中文", "输入", 150000),
    ("本地", "词库", 140000),
    ("隐私", "设置", 130000),
]
BIGRAM_BYTES = ("left\tright\tfrequency\n" + "".join(
    f"{left}\t{right}\t{freq}\n" for left, right, freq in BIGRAM_ROWS)).encode("utf-8")

# Code point ranges accepted as Han characters: CJK Unified Ideographs and
# Extensions A-H, the ideographic zero, and the CJK Compatibility Ideographs block.
HAN_RANGES = (
    (0x3007, 0x3007),    # IDEOGRAPHIC NUMBER ZERO
    (0x3400, 0x4DBF),    # Extension A
    (0x4E00, 0x9FFF),    # CJK Unified Ideographs
    (0xF900, 0xFAFF),    # CJK Compatibility Ideographs
    (0x20000, 0x2A6DF),  # Extension B
    (0x2A700, 0x2B73F),  # Extension C
    (0x2B740, 0x2B81F),  # Extension D
    (0x2B820, 0x2CEAF),  # Extension E
    (0x2CEB0, 0x2EBEF),  # Extension F
    (0x30000, 0x3134F),  # Extension G
    (0x31350, 0x323AF),  # Extension H
)


_HAN_CLASS = "[" + "".join(f"{chr(lo)}-{chr(hi)}" for lo, hi in HAN_RANGES) + "]"
_HAN_CHAR_RE = re.compile(_HAN_CLASS)
_HAN_PHRASE_RE = re.compile(_HAN_CLASS + "{1,%d}" % MAX_PHRASE_CHARS)


def is_han(ch):
    return _HAN_CHAR_RE.fullmatch(ch) is not None


def is_han_phrase(text):
    return _HAN_PHRASE_RE.fullmatch(text) is not None


def row_sort_key(phrase, pinyin, freq):
    return (-freq, pinyin.encode("utf-8"), phrase.encode("utf-8"))


class SourceError(Exception):
    pass


# ---------------------------------------------------------------- building

def normalize_source_syllable(syl):
    """Spell a syllable of the main dictionary the way the engine stores it.

    The dictionary writes ü as v (lv, nv, lve) and, where no confusion is
    possible, as plain u in lue and nue; both mean the same syllable.
    """
    syl = syl.replace("v", "ü")
    if syl in ("lue", "nue"):
        syl = syl[0] + "üe"
    return syl


def read_main_dictionary(path):
    """Rows (phrase, pinyin, weight) of the main dictionary, in file order."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    try:
        start = lines.index("...") + 1  # end of the YAML header
    except ValueError:
        raise SourceError(f"{path}: no '...' line ending the header")
    rows = []
    for n, line in enumerate(lines[start:], start + 1):
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != 3 or not re.fullmatch(r"[0-9]+", fields[2]):
            raise SourceError(f"{path}:{n}: expected 'text<TAB>code<TAB>weight': {line!r}")
        rows.append((fields[0], fields[1], int(fields[2])))
    return rows


_TONE_MARKS = frozenset("\u0300\u0301\u0304\u030c")  # grave, acute, macron, caron


def fold_tone(reading):
    """Toneless form of a toned reading: zhǎng -> zhang, lǜ -> lü, ê̄ -> ê."""
    decomposed = unicodedata.normalize("NFD", reading.lower())
    return unicodedata.normalize("NFC", "".join(c for c in decomposed if c not in _TONE_MARKS))


UNIHAN_FIELDS = ("kMandarin", "kHanyuPinyin", "kTGHZ2013", "kXHC1983")


def read_unihan_readings(path):
    """Map each character to the set of its legal toneless readings."""
    readings = {}
    with bz2.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            code, field, value = line.rstrip("\n").split("\t", 2)
            if field not in UNIHAN_FIELDS:
                continue
            if field == "kMandarin":
                toned = value.split()
            else:
                # "location:reading,reading location:reading ..."
                toned = [r for part in value.split() for r in part.split(":", 1)[1].split(",")]
            ch = chr(int(code[2:], 16))
            legal = {s for s in map(fold_tone, toned) if s in LEGAL_SET}
            if legal:
                readings.setdefault(ch, set()).update(legal)
    return readings


def build_rows(main_rows, unihan):
    """Apply the selection and frequency rules; return sorted (phrase, pinyin, freq)."""
    single_ceiling = PINNED[SECOND_ROW] - 1
    ceilings = {n: PINNED[key] - 1 for n, key in TOP_BY_LENGTH.items()}
    freq = {}
    for phrase, code, weight in main_rows:
        pinyin = " ".join(normalize_source_syllable(s) for s in code.split())
        syllables = pinyin.split()
        if not is_han_phrase(phrase) or len(syllables) != len(phrase):
            continue
        if not all(s in LEGAL_SET for s in syllables):
            continue
        if len(phrase) == 1:
            # A standard reading never ranks below a rare character (25); a
            # reading the character table does not know keeps its own, lower
            # weight so that it follows every standard reading.
            attested = pinyin in unihan.get(phrase, ())
            f = max(weight, RARE_CHAR_FREQUENCY if attested else 1)
            f = min(f, single_ceiling)
        else:
            # A phrase never ranks below the rare characters; the ceilings keep
            # the pinned rows at their places.
            f = min(max(weight, MULTI_CHAR_FLOOR), ceilings[len(phrase)])
        key = (phrase, pinyin)
        freq[key] = max(f, freq.get(key, 0))
    for ch, syllables in unihan.items():
        if not is_han(ch):
            continue
        for syl in syllables:
            freq.setdefault((ch, syl), RARE_CHAR_FREQUENCY)
    freq.update(PINNED)
    rows = [(p, y, f) for (p, y), f in freq.items()]
    rows.sort(key=lambda r: row_sort_key(*r))
    return rows


def render(rows):
    return (HEADER + "\n" + "".join(f"{p}\t{y}\t{f}\n" for p, y, f in rows)).encode("utf-8")


# ---------------------------------------------------------------- checking

class CheckError(Exception):
    pass


_FREQ_RE = re.compile(r"[1-9][0-9]*")


def check_lexicon_bytes(data):
    """Raise CheckError describing the first property the text breaks."""
    if b"\r" in data:
        line = data[:data.index(b"\r")].count(b"\n") + 1
        raise CheckError(f"line {line}: carriage return (only LF line ends are allowed)")
    if not data.endswith(b"\n"):
        raise CheckError("the last line is not ended by LF")
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise CheckError(f"invalid UTF-8 at byte {e.start}")
    lines = text.split("\n")[:-1]
    if not lines or lines[0] != HEADER:
        raise CheckError(f"line 1: header must be exactly {HEADER!r}")
    if len(lines) < 2:
        raise CheckError("no rows")

    seen = set()
    syllables_seen = set()
    prev_key = None
    top = {}  # phrase length -> (freq, key) of every row of that length, highest first
    rows = []
    for n, line in enumerate(lines[1:], 2):
        where = f"line {n}"
        if not line:
            raise CheckError(f"{where}: blank line")
        fields = line.split("\t")
        if len(fields) != 3:
            raise CheckError(f"{where}: expected 3 TAB-separated fields, found {len(fields)}: {line!r}")
        phrase, pinyin, freq_text = fields
        for name, value in (("phrase", phrase), ("pinyin", pinyin), ("frequency", freq_text)):
            if value != value.strip():
                raise CheckError(f"{where}: white space around the {name} field: {line!r}")
        if not is_han_phrase(phrase):
            raise CheckError(f"{where}: phrase must be 1 to {MAX_PHRASE_CHARS} Han characters: {phrase!r}")
        syllables = pinyin.split(" ")
        for syl in syllables:
            if syl not in LEGAL_SET:
                raise CheckError(f"{where}: {syl!r} is not a legal toneless syllable (pinyin {pinyin!r})")
        if len(syllables) != len(phrase):
            raise CheckError(f"{where}: {len(phrase)} characters but {len(syllables)} syllables: {line!r}")
        if not _FREQ_RE.fullmatch(freq_text):
            raise CheckError(f"{where}: frequency must be plain digits without sign or leading zero: {freq_text!r}")
        freq = int(freq_text)
        if freq > MAX_FREQUENCY:
            raise CheckError(f"{where}: frequency {freq} above {MAX_FREQUENCY}")
        if len(phrase) > 1 and freq < MULTI_CHAR_FLOOR:
            raise CheckError(f"{where}: multi-character row below {MULTI_CHAR_FLOOR}: {line!r}")
        pair = (phrase, pinyin)
        if pair in seen:
            raise CheckError(f"{where}: repeated phrase and pinyin: {line!r}")
        seen.add(pair)
        key = row_sort_key(phrase, pinyin, freq)
        if prev_key is not None and key <= prev_key:
            raise CheckError(f"{where}: out of order (frequency descending, then pinyin, "
                             f"then phrase ascending): {line!r}")
        prev_key = key
        syllables_seen.update(syllables)
        if len(phrase) not in top:
            top[len(phrase)] = [(freq, pair)]
        elif len(top[len(phrase)]) == 1:
            top[len(phrase)].append((freq, pair))
        rows.append((pair, freq))

    missing = [s for s in LEGAL_SYLLABLES if s not in syllables_seen]
    if missing:
        raise CheckError(f"{len(missing)} legal syllables have no row, e.g. {missing[:5]}")

    row_freq = dict(rows)
    for pair, want in PINNED.items():
        got = row_freq.get(pair)
        if got != want:
            raise CheckError(f"row {pair[0]} {pair[1]} must have frequency {want}, "
                             f"found {'no row' if got is None else got}")
    roles = ((0, FIRST_ROW, "first"), (1, SECOND_ROW, "second"), (len(rows) - 1, LAST_ROW, "last"))
    for index, pair, name in roles:
        if rows[index][0] != pair:
            raise CheckError(f"the {name} row must be {pair[0]} {pair[1]}, found {rows[index][0][0]} {rows[index][0][1]}")
    for length, pair in TOP_BY_LENGTH.items():
        best = top.get(length, [])
        # Rows are sorted, so the first row of a length is its most frequent; the
        # second must be strictly less frequent for the first to be the unique top.
        if not best or best[0][1] != pair or (len(best) > 1 and best[1][0] == best[0][0]):
            raise CheckError(f"{pair[0]} {pair[1]} must be the single most frequent {length}-character row")
    return len(rows)


def check_bigram_bytes(data):
    if data != BIGRAM_BYTES:
        want = BIGRAM_BYTES.split(b"\n")
        got = data.split(b"\n")
        for n, (w, g) in enumerate(zip(want, got), 1):
            if w != g:
                raise CheckError(f"bigram line {n}: expected {w.decode('utf-8', 'replace')!r}, "
                                 f"found {g.decode('utf-8', 'replace')!r}")
        raise CheckError(f"bigram table must be exactly {len(BIGRAM_BYTES)} bytes, found {len(data)}")


# ---------------------------------------------------------------- main

def main(argv=None):
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--check", metavar="LEXICON", help="verify this lexicon.tsv instead of building")
    ap.add_argument("--bigram", metavar="BIGRAM", help="with --check: also verify this bigram.tsv")
    ap.add_argument("--source-root", default="/", help="where the packages were unpacked (default: /)")
    ap.add_argument("--dict", help="path of pinyin_simp.dict.yaml")
    ap.add_argument("--unihan", help="path of Unihan_Readings.txt.bz2")
    ap.add_argument("--output", default=os.path.join(repo, "ime_core", "data", "lexicon.tsv"))
    args = ap.parse_args(argv)

    if args.check or args.bigram:
        try:
            if args.check:
                with open(args.check, "rb") as f:
                    count = check_lexicon_bytes(f.read())
                print(f"{args.check}: OK ({count} rows)")
            if args.bigram:
                with open(args.bigram, "rb") as f:
                    check_bigram_bytes(f.read())
                print(f"{args.bigram}: OK")
        except (CheckError, OSError) as e:
            print(f"make_lexicon: check failed: {e}", file=sys.stderr)
            return 1
        return 0

    dict_path = args.dict or os.path.join(args.source_root, "usr/share/rime-data/pinyin_simp.dict.yaml")
    unihan_path = args.unihan or os.path.join(args.source_root, "usr/share/unicode/Unihan_Readings.txt.bz2")
    try:
        rows = build_rows(read_main_dictionary(dict_path), read_unihan_readings(unihan_path))
        data = render(rows)
        check_lexicon_bytes(data)  # never write a dictionary the check would reject
    except (SourceError, CheckError, OSError) as e:
        print(f"make_lexicon: {e}", file=sys.stderr)
        return 1
    with open(args.output, "wb") as f:
        f.write(data)
    print(f"wrote {args.output}: {len(rows)} rows, {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
