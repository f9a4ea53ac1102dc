#!/usr/bin/env python3
"""Tests for tools/make_lexicon.py: the checker's verdicts and the build rules.

Run from anywhere: python3 tools/test_make_lexicon.py
"""

import bz2
import io
import os
import sys
import tempfile
import unittest
from contextlib import redirect_stderr, redirect_stdout

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)

import make_lexicon as ml  # noqa: E402

LEXICON = os.path.join(REPO, "ime_core", "data", "lexicon.tsv")
BIGRAM = os.path.join(REPO, "ime_core", "data", "bigram.tsv")


def small_lexicon_rows():
    """A valid dictionary: the pinned rows plus one filler row per syllable."""
    rows = {pair: f for pair, f in ml.PINNED.items()}
    covered = {s for (_, y) in rows for s in y.split()}
    for syl in ml.LEGAL_SYLLABLES:
        if syl not in covered:
            rows[("一", syl)] = 2
    out = [(p, y, f) for (p, y), f in rows.items()]
    out.sort(key=lambda r: ml.row_sort_key(*r))
    return out


def render_lines(lines):
    return ("\n".join(lines) + "\n").encode("utf-8")


def valid_lines():
    return [ml.HEADER] + [f"{p}\t{y}\t{f}" for p, y, f in small_lexicon_rows()]


def index_of(lines, prefix):
    return next(i for i, line in enumerate(lines) if line.startswith(prefix))


def replace_row(prefix, new):
    def mutate(lines):
        lines[index_of(lines, prefix)] = new
        return render_lines(lines)
    return mutate


def insert_before(prefix, new):
    def mutate(lines):
        lines.insert(index_of(lines, prefix), new)
        return render_lines(lines)
    return mutate


def swap_rows(first, second):
    def mutate(lines):
        i, j = lines.index(first), lines.index(second)
        lines[i], lines[j] = lines[j], lines[i]
        return render_lines(lines)
    return mutate


def insert_at(pos, new):
    def mutate(lines):
        lines.insert(pos, new)
        return render_lines(lines)
    return mutate


class CheckerTest(unittest.TestCase):
    def test_small_valid_dictionary_passes(self):
        self.assertEqual(ml.check_lexicon_bytes(render_lines(valid_lines())), len(valid_lines()) - 1)

    def test_each_broken_property_is_reported(self):
        # (what is broken, mutation of the valid line list -> bytes, expected message part)
        cases = [
            ("CR LF line end", lambda ls: render_lines(ls).replace(b"\n", b"\r\n", 1), "carriage return"),
            ("no final LF", lambda ls: render_lines(ls)[:-1], "not ended by LF"),
            ("header with trailing space", replace_row("phrase", ml.HEADER + " "), "header"),
            ("blank line", insert_at(3, ""), "blank line"),
            ("fourth field", replace_row("先\t", "先\txian\t84327\t"), "3 TAB-separated"),
            ("space before pinyin", replace_row("先\t", "先\t xian\t84327"), "white space"),
            ("v for ü", replace_row("㔧\t", "㔧\tlv\t25"), "not a legal"),
            ("lue spelling", replace_row("㔧\t", "㔧\tlue\t25"), "not a legal"),
            ("double space", replace_row("西安\t", "西安\txi  an\t5095"), "not a legal"),
            ("more syllables than characters", replace_row("先\t", "先\txi an\t84327"), "syllables"),
            ("Latin phrase", insert_before("先\t", "x\txian\t84327"), "Han characters"),
            ("kana phrase", insert_before("先\t", "か\tka\t84327"), "Han characters"),
            ("five characters", insert_before("先\t", "中华人民国\tzhong hua ren min guo\t84327"),
             "Han characters"),
            ("leading zero", replace_row("先\t", "先\txian\t084327"), "leading zero"),
            ("plus sign", replace_row("先\t", "先\txian\t+84327"), "plain digits"),
            ("zero frequency", insert_at(len(valid_lines()), "一\tzuo\t0"), "plain digits"),
            ("above the maximum", insert_at(1, "一\tyi\t4828296"), "above"),
            ("multi-character row below the floor", insert_at(len(valid_lines()) - 1, "中国\tzhong guo\t104"),
             "below 105"),
            ("repeated pair", insert_before("先\t", "先\txian\t84327"), "repeated"),
            ("frequency out of order", insert_at(1, "一\tyi\t3"), "out of order"),
            ("pinyin out of order among equal frequencies", swap_rows("一\ta\t2", "一\tai\t2"), "out of order"),
            ("a syllable without rows", lambda ls: render_lines([l for l in ls if l != "一\tzuo\t2"]),
             "legal syllables have no row"),
            ("pinned row changed", replace_row("长\tzhang", "长\tzhang\t9176"), "must have frequency"),
            ("last row displaced", insert_at(len(valid_lines()), "丁\tzuo\t1"), "last row"),
            ("tie with the top two-character row", insert_at(4, "一根\tyi gen\t373855"),
             "most frequent 2-character"),
        ]
        for name, mutate, expected in cases:
            with self.subTest(name):
                with self.assertRaises(ml.CheckError) as ctx:
                    ml.check_lexicon_bytes(mutate(valid_lines()))
                self.assertIn(expected, str(ctx.exception))

    def test_committed_files_pass_and_a_changed_bigram_fails(self):
        out, err = io.StringIO(), io.StringIO()
        with redirect_stdout(out), redirect_stderr(err):
            self.assertEqual(ml.main(["--check", LEXICON, "--bigram", BIGRAM]), 0, err.getvalue())
        with open(BIGRAM, "rb") as f:
            self.assertEqual(len(f.read()), 432)
        with tempfile.TemporaryDirectory() as tmp:
            changed = os.path.join(tmp, "bigram.tsv")
            with open(changed, "wb") as f:
                f.write(ml.BIGRAM_BYTES.replace("700000".encode(), "700001".encode()))
            with redirect_stdout(out), redirect_stderr(err):
                self.assertEqual(ml.main(["--check", LEXICON, "--bigram", changed]), 1)
            self.assertIn("bigram line 2", err.getvalue())


class BuildRulesTest(unittest.TestCase):
    def test_rebuild_reproduces_the_committed_dictionary(self):
        # Needs the unpacked source packages (see ime_core/data/README.md).
        root = os.environ.get("LEXICON_SOURCE_ROOT", "/")
        dict_path = os.path.join(root, "usr/share/rime-data/pinyin_simp.dict.yaml")
        unihan_path = os.path.join(root, "usr/share/unicode/Unihan_Readings.txt.bz2")
        if not (os.path.exists(dict_path) and os.path.exists(unihan_path)):
            self.skipTest("source packages not unpacked; set LEXICON_SOURCE_ROOT")
        rows = ml.build_rows(ml.read_main_dictionary(dict_path), ml.read_unihan_readings(unihan_path))
        with open(LEXICON, "rb") as f:
            self.assertTrue(ml.render(rows) == f.read(), "regenerated lexicon differs from the committed one")

    def test_readings_frequencies_and_drops(self):
        main_rows = [
            ("女", "nv", 22702),          # v is ü
            ("略", "lue", 2038),          # lue is lüe
            ("绿", "lu", 3),              # attested reading: raised to the rare floor
            ("潀", "zong", 1),            # reading the character table lacks: kept
            ("罷", "ba", 0),              # attested, weight 0 -> 25
            ("鋝", "lve", 0),             # unattested, weight 0 -> 1
            ("谁", "shei", 11979),        # not a legal syllable: dropped
            ("A股", "a gu", 500),         # not all Han: dropped
            ("战略", "zhan lue", 8000),
            ("例如", "li ru", 50),        # multi-character floor
            ("一个", "yi ge", 400000),    # pinned
            ("一二", "yi er", 900000),    # capped below the top two-character row
            ("中华人民共", "zhong hua ren min gong", 200),  # too long: dropped
        ]
        unihan = {"绿": {"lü", "lu"}, "罷": {"ba"}, "潀": {"cong"}, "\U00020000": {"he"}, "ｱ": {"a"}}
        got = {(p, y): f for p, y, f in ml.build_rows(main_rows, unihan)}
        expect = {
            ("女", "nü"): 22702, ("略", "lüe"): 2038, ("绿", "lu"): 25, ("绿", "lü"): 25,
            ("潀", "zong"): 1, ("潀", "cong"): 25, ("鋝", "lüe"): 1, ("罷", "ba"): 25, ("战略", "zhan lüe"): 8000,
            ("例如", "li ru"): 105, ("一个", "yi ge"): 373855, ("一二", "yi er"): 373854,
            ("\U00020000", "he"): 25,
        }
        for pair, freq in expect.items():
            with self.subTest(pair):
                self.assertEqual(got.get(pair), freq)
        for dropped in [("谁", "shei"), ("A股", "a gu"), ("ｱ", "a"), ("中华人民共", "zhong hua ren min gong")]:
            self.assertNotIn(dropped, got)

    def test_unihan_fields_are_folded_to_legal_syllables(self):
        text = "\n".join([
            "# comment",
            "U+9577\tkMandarin\tzhǎng",
            "U+9577\tkHanyuPinyin\t64050.010:cháng,zhǎng,zhàng",
            "U+3527\tkMandarin\tlǜ",
            "U+6B38\tkHanyuPinyin\t21188.080:ê̄,ế,ê̌,ề,āi,ǎi",
            "U+5463\tkMandarin\tm̄",
            "U+7684\tkTGHZ2013\t069.080:de 070.170:dī",
            "U+7684\tkXHC1983\t0224.040:de 0231.060*:dí",
            "U+7684\tkDefinition\tpossessive, adjectival suffix",
        ]) + "\n"
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "Unihan_Readings.txt.bz2")
            with bz2.open(path, "wt", encoding="utf-8") as f:
                f.write(text)
            got = ml.read_unihan_readings(path)
        self.assertEqual(got, {"長": {"zhang", "chang"}, "㔧": {"lü"}, "欸": {"ai"}, "的": {"de", "di"}})


if __name__ == "__main__":
    unittest.main()
