#!/usr/bin/env python3
"""Writes the generated scripts of the correctness corpus.

    tests/harness/generate_corpus.py [--check] [--seed N --out FOLDER [--scale K]]

The scripts (corpus/gen_*.sql) are committed beside this program; run it
again only to change them. The seed is fixed, so the same program always
writes the same files. --check also runs every script through Python's
SQLite and stops at the first statement SQLite refuses. Another seed, with
K times as many queries, writes scripts into another folder: a search for
faults beyond the committed corpus.

Every query keeps to the dialect rules of README.md: texts are lower-case
ASCII, digits and blanks; no NOT over a comparison whose operands can be
NULL; no NULL literal in comparisons; no NULL in IN lists or in the column
of an IN subquery; no function over a value that can be NULL; no division;
scalar subqueries are aggregates (one row); TOP only in a single SELECT,
and then ordered by every column so that the rows it keeps do not depend
on how ties fall; ORDER BY and GROUP BY name columns or positions only;
INTERSECT only as the first operator of a chain.
"""

import os
import random
import sqlite3
import sys

SEED = 20261213
HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


class Script:
    def __init__(self, name, title):
        self.name = name
        self.lines = ["-- " + title, "-- Written by generate_corpus.py; change that program, not this file."]

    def add(self, statement):
        self.lines.append(statement.strip() + ";")

    def comment(self, text):
        self.lines.append("-- " + text)

    def text(self):
        return "\n".join(self.lines) + "\n"


def start(name, title):
    """The random source of one script, seeded by its name, and the script."""
    return random.Random("%d %s" % (SEED, name)), Script(name, title)


def sql_value(value):
    if value is None:
        return "NULL"
    if isinstance(value, str):
        return "'" + value + "'"
    return str(value)


def insert_rows(script, table, rows):
    """One INSERT of every row: one commit instead of one a row."""
    values = ",\n  ".join("(%s)" % ", ".join(sql_value(v) for v in row) for row in rows)
    script.add("INSERT INTO %s VALUES\n  %s" % (table, values))


def order_all(count):
    return " ORDER BY " + ",".join(str(i + 1) for i in range(count))


# Rows of the integer table: a correlated subquery reads them all once per
# outer row, which under the sanitizers is what the run's time goes to.
ROWS = 20

# ---------------------------------------------------------------------------
# One table of five integer columns, a few dozen rows, in the manner of the
# classic logic-test scripts. With nulls, c, d and e hold some NULLs; a and b
# never do.

class IntegerTable:
    def __init__(self, rng, nullable):
        self.rng = rng
        self.nullable = set("cde") if nullable else set()

    def rows(self, count):
        rows = []
        for i in range(count):
            base = 100 + i * 5
            values = [base + v for v in self.rng.sample(range(5), 5)]
            for column in range(2, 5):
                if "cde"[column - 2] in self.nullable and self.rng.random() < 0.15:
                    values[column] = None
            rows.append(values)
        return rows

    def can_be_null(self, column):
        return column in self.nullable

    def plain_column(self):
        return self.rng.choice("abcde")

    def sure_column(self):
        # A column that never holds NULL.
        return self.rng.choice([c for c in "abcde" if c not in self.nullable])

    def value_expression(self):
        """An integer expression over one row of t1 and whether it can be NULL."""
        rng = self.rng
        kind = rng.randrange(16)
        a, b = rng.sample("abcde", 2)
        nullable = self.can_be_null(a) or self.can_be_null(b)
        if kind == 12:
            return "-%s*%d+%s" % (a, rng.randrange(1, 4), b), nullable
        if kind == 13:
            # Divisors are never zero: constants, or columns of 100 and more.
            divisor = str(rng.randrange(2, 8)) if rng.random() < 0.5 else self.sure_column()
            return "(%s+%s)/%s" % (a, b, divisor), nullable
        if kind == 14:
            return "(SELECT count(*) FROM t1 AS x WHERE x.%s>(SELECT avg(%s) FROM t1) AND x.a<t1.a)" % (a, a), False
        if kind == 15:
            return "(SELECT sum(x.%s) FROM t1 AS x WHERE x.a BETWEEN t1.a-10 AND t1.a+10)" % a, True
        if kind == 0:
            return a, self.can_be_null(a)
        if kind == 1:
            return "%s-%s" % (a, b), nullable
        if kind == 2:
            return "a+b*2+c*3+d*4+e*5", bool(self.nullable)
        if kind == 3:
            return "(a+b+c+d+e)*5", bool(self.nullable)
        if kind == 4:
            s = self.sure_column()
            t = rng.choice([c for c in "abcde" if c not in self.nullable and c != s])
            return "abs(%s-%s)" % (s, t), False
        if kind == 5:
            return "CASE WHEN a<b-3 THEN 111 WHEN a<=b THEN 222 WHEN a<b+3 THEN 333 ELSE 444 END", False
        if kind == 6:
            return "(SELECT count(*) FROM t1 AS x WHERE x.%s>t1.%s)" % (a, a), False
        if kind == 7:
            return "(SELECT count(*) FROM t1 AS x WHERE x.b<t1.b)", False
        if kind == 8:
            return "CASE WHEN %s>(SELECT avg(%s) FROM t1) THEN a*2 ELSE b*10 END" % (a, a), False
        if kind == 9:
            return "%s*%d+%s" % (a, rng.randrange(2, 6), b), nullable
        if kind == 10:
            return "(SELECT max(%s) FROM t1 AS x WHERE x.a<t1.a)" % a, True
        # A simple CASE matches a NULL input with a NULL WHEN in ZIX.
        s = self.sure_column()
        return "CASE %s WHEN %s THEN %d ELSE %d END" % (s, b, rng.randrange(1, 9), rng.randrange(10, 99)), False

    def condition(self):
        """A condition on t1; NOT only over operands that cannot be NULL."""
        rng = self.rng
        kind = rng.randrange(17)
        a, b = rng.sample("abcde", 2)
        sure = self.sure_column()
        if kind == 13:
            other = self.sure_column()
            return "NOT (%s>%s OR %s<%d)" % (sure, other, other, rng.randrange(100, 250))
        if kind == 14:
            return "%s NOT IN (SELECT %s FROM t1 AS x WHERE x.%s<%d)" % (sure, sure, sure, rng.randrange(100, 250))
        if kind == 15:
            return "%s IN (SELECT %s FROM t1 AS x WHERE x.b>t1.b-%d)" % (a, sure, rng.randrange(5, 40))
        if kind == 16:
            return "((%s>%s OR c<d) AND %s>%d)" % (a, b, sure, rng.randrange(100, 250))
        if kind == 0:
            return "%s>%s" % (a, b)
        if kind == 1:
            return "%s+%s BETWEEN a+b-10 AND c+130" % (a, b)
        if kind == 2:
            return "(%s>a AND %s<b)" % (a, a)
        if kind == 3:
            return "(c<=d-2 OR c>=d+2)"
        if kind == 4:
            return "%s IS NOT NULL" % a if rng.random() < 0.5 else "%s IS NULL" % a
        if kind == 5:
            return "EXISTS(SELECT * FROM t1 AS x WHERE x.%s<t1.%s)" % (b, b)
        if kind == 6:
            low = rng.randrange(100, 200)
            return "%s NOT BETWEEN %d AND %d" % (sure, low, low + rng.randrange(10, 60))
        if kind == 7:
            low = rng.randrange(100, 200)
            return "%s BETWEEN %d AND %d" % (a, low, low + rng.randrange(10, 60))
        if kind == 8:
            items = ", ".join(str(rng.randrange(100, 250)) for _ in range(rng.randrange(2, 6)))
            return "%s IN (%s)" % (a, items) if rng.random() < 0.6 else "%s NOT IN (%s)" % (sure, items)
        if kind == 9:
            return "%s IN (SELECT %s FROM t1 AS x WHERE x.%s>%d)" % (a, sure, sure, rng.randrange(100, 250))
        if kind == 10:
            return "%s>(SELECT avg(%s) FROM t1)" % (a, a)
        if kind == 11:
            return "NOT EXISTS(SELECT * FROM t1 AS x WHERE x.a=t1.%s+1)" % sure
        return "%s BETWEEN %s-2 AND %s+2" % (a, b, b)

    def where(self):
        count = self.rng.choice([0, 1, 1, 2, 2, 3])
        if count == 0:
            return ""
        joiner = " AND " if self.rng.random() < 0.7 else " OR "
        return " WHERE " + joiner.join(self.condition() for _ in range(count))


# Where a query over t1 names its outer table.
OUTER = "@outer@"


def outer_alias(query):
    """A query whose subqueries name the outer t1, with the outer t1 under an
    alias: a table under an alias still answers to its own name in ZIX, so
    t1.b inside "FROM t1 AS x" would name the inner table."""
    if "t1." not in query:
        return query.replace(OUTER, "t1")
    return query.replace("t1.", "o.").replace(OUTER, "t1 AS o")


def integer_script(name, title, nullable, queries):
    rng, script = start(name, title)
    table = IntegerTable(rng, nullable)
    script.add("CREATE TABLE t1 (a INTEGER, b INTEGER, c INTEGER, d INTEGER, e INTEGER)")
    insert_rows(script, "t1", table.rows(ROWS))
    # Subqueries two deep, each naming the query just outside it (one
    # further out is a dialect difference). Each runs its innermost query
    # once per pair of outer rows: the outer query keeps few rows.
    script.add("SELECT a, (SELECT count(*) FROM t1 AS x WHERE x.c>(SELECT avg(y.c) FROM t1 AS y WHERE y.b<x.b) "
               "AND x.a<o.a) FROM t1 AS o WHERE a<115 ORDER BY 1")
    for _ in range(queries):
        items = [table.value_expression()[0] for _ in range(rng.randrange(1, 5))]
        query = "SELECT " + ", ".join(items) + " FROM " + OUTER + table.where()
        shape = rng.randrange(4)
        if shape == 0:
            query += order_all(len(items))
        elif shape == 1:
            query += " ORDER BY %d" % rng.randrange(1, len(items) + 1) + (" DESC" if rng.random() < 0.4 else "")
        elif shape == 2 and rng.random() < 0.6:
            top = rng.randrange(1, 8)
            first = ", %d" % rng.randrange(1, 6) if rng.random() < 0.4 else ""
            query = query.replace("SELECT ", "SELECT TOP %d%s " % (top, first), 1) + order_all(len(items))
        script.add(outer_alias(query))
    return script


# ---------------------------------------------------------------------------
# Texts: words of lower-case letters, digits and blanks.

WORDS = ["apple", "bird", "cedar", "delta", "ember", "fig", "grape", "harbor", "iris", "juniper",
         "kite", "lemon", "maple", "north", "olive", "pear", "quartz", "river", "stone", "tulip"]


def text_value(rng):
    word = rng.choice(WORDS)
    shape = rng.randrange(4)
    if shape == 0:
        return word
    if shape == 1:
        return word + " " + rng.choice(WORDS)
    if shape == 2:
        return word + str(rng.randrange(10))
    return word + " " + str(rng.randrange(100))


def text_script(name, queries):
    rng, script = start(name, "Texts: comparisons, LIKE, IN, BETWEEN, LENGTH, CASE, ordering and TOP.")
    script.add("CREATE TABLE t2 (k INTEGER, s VARCHAR(30), t VARCHAR(30), n INTEGER)")
    rows = []
    for k in range(1, 41):
        t = text_value(rng) if rng.random() > 0.2 else None
        n = rng.randrange(0, 50) if rng.random() > 0.15 else None
        rows.append([k, text_value(rng), t, n])
    insert_rows(script, "t2", rows)

    def text_condition():
        column = rng.choice(["s", "s", "t"])
        kind = rng.randrange(11)
        word = rng.choice(WORDS)
        if kind == 0:
            return "%s LIKE '%s%%'" % (column, word[:rng.randrange(1, 4)])
        if kind == 1:
            return "%s LIKE '%%%s%%'" % (column, word[1:3])
        if kind == 2:
            return "%s LIKE '_%s%%'" % (column, word[1:3])
        if kind == 3:
            # A NULL text against a text constant is the empty text in ZIX,
            # which is less than any other: t, which holds NULLs, only with
            # > and >=.
            return "%s %s '%s'" % (column, rng.choice(["<", "<=", ">", ">="] if column == "s" else [">", ">="]), word)
        if kind == 4:
            return "%s IN (%s)" % (column, ", ".join("'%s'" % text_value(rng) for _ in range(3)) + ", '%s'" % rng.choice([r[1] for r in rows]))
        if kind == 5:
            low, high = sorted(rng.sample(WORDS, 2))
            return "%s BETWEEN '%s' AND '%s'" % (column, low, high)
        if kind == 6:
            return "length(s) %s %d" % (rng.choice(["<", ">", "="]), rng.randrange(3, 12))
        if kind == 7:
            return "n %s %d" % (rng.choice(["<", ">", "<=", ">="]), rng.randrange(0, 50))
        if kind == 8:
            return "t IS NULL" if rng.random() < 0.4 else "s NOT LIKE '%%%s%%'" % word[0]
        if kind == 9:
            return "s IN (SELECT x.s FROM t2 AS x WHERE x.n > %d)" % rng.randrange(10, 45)
        return "s %s t" % rng.choice(["<", ">", "<="])

    items_pool = ["k", "s", "t", "n", "length(s)", "s || ' ' || k", "upper(s)",
                  "CASE WHEN s < t THEN s ELSE t END", "CASE WHEN n > 25 THEN 'high' WHEN n > 10 THEN 'mid' ELSE 'low' END",
                  "(SELECT count(*) FROM t2 AS x WHERE x.s < o.s)", "trim(s)"]
    grouped = ["SELECT t, count(*), max(n), min(s) FROM t2 GROUP BY t",
               "SELECT DISTINCT t FROM t2",
               "SELECT max(t), min(t), max(s), min(s), count(t) FROM t2",
               "SELECT n, count(*) FROM t2 WHERE n IS NOT NULL GROUP BY n HAVING count(*) > 1"]
    for query in grouped:
        script.add(query + " ORDER BY 1")
    for _ in range(queries):
        items = rng.sample(items_pool, rng.randrange(1, 4))
        count = rng.randrange(0, 3)
        where = " WHERE " + " AND ".join(text_condition() for _ in range(count)) if count else ""
        if rng.random() < 0.3 and count:
            where = " WHERE " + text_condition() + " OR " + text_condition()
        query = "SELECT " + ", ".join(items) + " FROM t2" + (" AS o" if "o.s" in " ".join(items) else "") + where
        # Upper-case text compares differently under a collation: never order by it.
        orderable = [i + 1 for i, item in enumerate(items) if not item.startswith("upper")]
        shape = rng.randrange(3)
        if shape == 0 and orderable:
            query += " ORDER BY " + ",".join(str(p) for p in orderable)
        elif shape == 1 and "k" in items:
            top = rng.randrange(1, 6)
            query = query.replace("SELECT ", "SELECT TOP %d " % top, 1) + " ORDER BY %d" % (items.index("k") + 1)
        script.add(query)
    return script


# ---------------------------------------------------------------------------
# Joins: three small tables linked by k and z, some NULLs outside the keys.

def join_tables(rng, script):
    script.add("CREATE TABLE t3 (k INTEGER, x INTEGER, y VARCHAR(10))")
    script.add("CREATE TABLE t4 (k INTEGER, z INTEGER, w VARCHAR(10))")
    script.add("CREATE TABLE t5 (z INTEGER, v INTEGER)")
    insert_rows(script, "t3", [[rng.randrange(1, 9), rng.randrange(0, 40), rng.choice(WORDS[:8])] for _ in range(14)])
    insert_rows(script, "t4", [[rng.randrange(1, 11), rng.randrange(1, 7) if rng.random() > 0.2 else None,
                                rng.choice(WORDS[5:12]) if rng.random() > 0.2 else None] for _ in range(12)])
    insert_rows(script, "t5", [[z, rng.randrange(0, 100)] for z in rng.sample(range(1, 10), 8)])


def join_script(name, queries):
    rng, script = start(name, "Comma, inner and left joins, with conditions and correlated subqueries.")
    join_tables(rng, script)
    t3_items = ["t3.k", "t3.x", "t3.y"]
    t4_items = ["t4.k", "t4.z", "t4.w"]
    for _ in range(queries):
        kind = rng.randrange(10)
        items = rng.sample(t3_items, rng.randrange(1, 3)) + rng.sample(t4_items, rng.randrange(1, 3))
        extra = rng.choice(["", " AND t3.x > %d" % rng.randrange(0, 40), " AND t3.y < '%s'" % rng.choice(WORDS[:8]),
                            " AND t4.z IS NOT NULL", " AND t3.x BETWEEN %d AND %d" % (10, rng.randrange(15, 40))])
        if kind == 0:
            query = "SELECT %s FROM t3, t4 WHERE t3.k = t4.k%s" % (", ".join(items), extra)
        elif kind == 1:
            query = "SELECT %s FROM t3 INNER JOIN t4 ON t3.k = t4.k%s" % (", ".join(items), extra.replace(" AND", " WHERE", 1))
        elif kind == 2:
            on_extra = rng.choice(["", " AND t4.z > %d" % rng.randrange(1, 6)])
            query = "SELECT %s FROM t3 LEFT JOIN t4 ON t3.k = t4.k%s" % (", ".join(items), on_extra)
        elif kind == 3:
            query = ("SELECT t3.k, t3.y, t5.v FROM t3, t4, t5 WHERE t3.k = t4.k AND t4.z = t5.z%s" % extra)
            items = ["t3.k", "t3.y", "t5.v"]
        elif kind == 4:
            query = "SELECT t3.k, t3.y FROM t3 LEFT JOIN t4 ON t3.k = t4.k WHERE t4.k IS NULL"
            items = ["t3.k", "t3.y"]
        elif kind == 5:
            query = ("SELECT t3.k, t3.x FROM t3 WHERE t3.x > (SELECT min(z) FROM t4 WHERE t4.k = t3.k)"
                     if rng.random() < 0.5 else
                     "SELECT t3.k, t3.x, (SELECT count(*) FROM t4 WHERE t4.k = t3.k) FROM t3")
            items = ["a", "b"] + ([] if "min" in query else ["c"])
        elif kind == 6 or kind == 9:
            join = rng.choice(["INNER", "LEFT"])
            query = ("SELECT t3.k, t3.x, t4.z, t5.v FROM t3 %s JOIN t4 ON t3.k = t4.k %s JOIN t5 ON t4.z = t5.z%s"
                     % (join, join, extra.replace(" AND", " WHERE", 1)))
            items = ["a"] * 4
        elif kind == 8:
            query = rng.choice(["SELECT t3.k, t3.y, t4.k FROM t3, t4 WHERE t3.y = t4.w",
                                "SELECT t3.x, t4.z FROM t3, t4 WHERE t3.k = t4.k AND t3.x > t4.z * 5",
                                "SELECT t3.y, count(t4.z) FROM t3 LEFT JOIN t4 ON t3.k = t4.k GROUP BY t3.y"])
            items = ["a"] * (3 if "t4.k FROM" in query else 2)
        elif kind == 7:
            query = ("SELECT s.k, s.n FROM (SELECT k, count(*) AS n FROM t3 GROUP BY k) AS s WHERE s.n > %d"
                     % rng.randrange(0, 3))
            items = ["a"] * 2
        else:
            query = ("SELECT p.k, p.x, q.x FROM t3 AS p, t3 AS q WHERE p.k = q.k AND p.x < q.x"
                     if rng.random() < 0.5 else
                     "SELECT t4.k, t4.w FROM t4 WHERE EXISTS (SELECT * FROM t3 WHERE t3.k = t4.k AND t3.x > %d)" % rng.randrange(0, 40))
            items = ["a"] * (3 if "p.k" in query else 2)
        if rng.random() < 0.5:
            query += order_all(len(items))
        script.add(query)
    return script


# ---------------------------------------------------------------------------
# Grouping, aggregates and DISTINCT over the join tables and a wider table.

def group_script(name, queries):
    rng, script = start(name, "GROUP BY, HAVING, aggregates and DISTINCT.")
    join_tables(rng, script)
    script.add("CREATE TABLE t6 (g INTEGER, h VARCHAR(10), m INTEGER, q INTEGER)")
    insert_rows(script, "t6", [[rng.randrange(1, 6), rng.choice(["east", "west", "north", "south"]),
                                rng.randrange(-20, 80), rng.randrange(0, 9) if rng.random() > 0.25 else None]
                               for _ in range(40)])
    aggregates = ["count(*)", "count(q)", "sum(m)", "min(m)", "max(m)", "sum(q)", "min(q)", "max(q)",
                  "avg(m)", "sum(m*2+1)", "max(m-g)", "min(h)", "max(h)", "count(DISTINCT h)", "count(DISTINCT q)",
                  "sum(CASE WHEN m > 20 THEN 1 ELSE 0 END)", "max(CASE WHEN q > 4 THEN m ELSE 0 END)"]
    for _ in range(queries):
        kind = rng.randrange(6)
        if kind <= 2:
            keys = rng.sample(["g", "h"], rng.randrange(1, 3))
            aggs = rng.sample(aggregates, rng.randrange(1, 4))
            where = rng.choice(["", " WHERE m > %d" % rng.randrange(-10, 60), " WHERE q IS NOT NULL",
                                " WHERE h IN ('east', 'west')", " WHERE m BETWEEN 0 AND %d" % rng.randrange(20, 70)])
            having = rng.choice(["", " HAVING count(*) > %d" % rng.randrange(1, 4), " HAVING sum(m) > %d" % rng.randrange(0, 150),
                                 " HAVING max(m) < %d" % rng.randrange(30, 80), " HAVING min(m) > %d" % rng.randrange(-20, 20)])
            items = keys + aggs
            if "g" in keys and rng.random() < 0.3:
                items.insert(1, "g*%d+1" % rng.randrange(2, 5))
            query = "SELECT %s FROM t6%s GROUP BY %s%s" % (", ".join(items), where, ", ".join(keys), having)
            order = rng.randrange(4)
            if order <= 1:
                query += " ORDER BY " + ",".join(str(i + 1) for i in range(len(keys)))
            elif order == 2:
                positions = list(range(1, len(items) + 1))
                rng.shuffle(positions)
                query += " ORDER BY " + ",".join("%d%s" % (p, rng.choice(["", " DESC"])) for p in positions)
                if rng.random() < 0.5:
                    query = query.replace("SELECT ", "SELECT TOP %d " % rng.randrange(1, 4), 1)
        elif kind == 3:
            aggs = rng.sample(aggregates, rng.randrange(1, 4))
            query = "SELECT %s FROM t6 WHERE m > %d" % (", ".join(aggs), rng.randrange(-20, 90))
        elif kind == 4:
            items = rng.choice([["t3.k"], ["t3.y"], ["t3.k", "t3.y"]])
            aggs = rng.sample(["count(*)", "sum(t4.z)", "max(t3.x)", "min(t4.z)", "count(t4.w)"], rng.randrange(1, 3))
            join = rng.choice(["FROM t3, t4 WHERE t3.k = t4.k", "FROM t3 INNER JOIN t4 ON t3.k = t4.k",
                               "FROM t3 LEFT JOIN t4 ON t3.k = t4.k"])
            query = "SELECT %s FROM %s GROUP BY %s" % (", ".join(items + aggs), join[5:], ", ".join(items))
            if rng.random() < 0.5:
                query += " ORDER BY " + ",".join(str(i + 1) for i in range(len(items)))
        else:
            items = rng.sample(["g", "h", "q", "m-m", "g*2"], rng.randrange(1, 3))
            where = rng.choice(["", " WHERE m > %d" % rng.randrange(-10, 60), " WHERE g IN (1, 3, 5)"])
            query = "SELECT DISTINCT %s FROM t6%s" % (", ".join(items), where)
            if rng.random() < 0.5:
                query += order_all(len(items))
        script.add(query)
    return script


# ---------------------------------------------------------------------------
# Set-operation chains over the integer table and the join tables.

def compound_script(name, queries):
    rng, script = start(name, "UNION, UNION ALL, EXCEPT and INTERSECT chains with ORDER BY position.")
    table = IntegerTable(rng, nullable=True)
    script.add("CREATE TABLE t1 (a INTEGER, b INTEGER, c INTEGER, d INTEGER, e INTEGER)")
    insert_rows(script, "t1", table.rows(ROWS))
    join_tables(rng, script)

    def operand(width):
        if rng.random() < 0.6:
            columns = [table.plain_column() for _ in range(width)]
            return outer_alias("SELECT %s FROM %s%s" % (", ".join(columns), OUTER, table.where()))
        source = rng.choice([("t3", ["k", "x"]), ("t4", ["k", "z"]), ("t5", ["z", "v"])])
        columns = [rng.choice(source[1]) for _ in range(width)]
        where = rng.choice(["", " WHERE %s > %d" % (source[1][0], rng.randrange(1, 6))])
        return "SELECT %s FROM %s%s" % (", ".join(columns), source[0], where)

    for _ in range(queries):
        width = rng.choice([1, 1, 2])
        parts = [operand(width)]
        for position in range(rng.randrange(1, 4)):
            operators = ["UNION", "UNION ALL", "EXCEPT"] + (["INTERSECT"] if position == 0 else [])
            parts.append(rng.choice(operators))
            parts.append(operand(width))
        query = " ".join(parts)
        if rng.random() < 0.6:
            query += order_all(width)
        script.add(query)
    return script


# ---------------------------------------------------------------------------
# Shapes that combine the others: aliases named by ORDER BY, derived tables
# joined to tables, grouped operands of set operations, grouped subqueries.

def mixed_script(name, queries):
    rng, script = start(name, "Aliases in ORDER BY, derived tables, grouped subqueries and set operations of groups.")
    join_tables(rng, script)

    def shape():
        low = rng.randrange(0, 30)
        kind = rng.randrange(11)
        if kind == 0:
            return ("SELECT k, x+%d AS shifted, y FROM t3 WHERE x > %d ORDER BY shifted%s, k, y"
                    % (rng.randrange(1, 9), low, rng.choice(["", " DESC"])))
        if kind == 1:
            return ("SELECT k, count(*) AS n, sum(x) AS total FROM t3 GROUP BY k ORDER BY total%s, k"
                    % rng.choice(["", " DESC"]))
        if kind == 2:
            return ("SELECT s.k, s.mx, t4.z FROM (SELECT k, max(x) AS mx FROM t3 GROUP BY k) AS s, t4 "
                    "WHERE s.k = t4.k AND s.mx > %d ORDER BY 1, 2, 3" % low)
        if kind == 3:
            return ("SELECT k, count(*) FROM t3 GROUP BY k %s SELECT k, count(*) FROM t4 GROUP BY k ORDER BY 1, 2"
                    % rng.choice(["UNION", "UNION ALL", "EXCEPT", "INTERSECT"]))
        if kind == 4:
            return ("SELECT k, z FROM t4 WHERE k IN (SELECT k FROM t3 GROUP BY k HAVING count(*) > %d)"
                    % rng.randrange(0, 3))
        if kind == 5:
            # A subquery right after a comparison operator is its whole
            # operand in ZIX: arithmetic on it stands in parentheses.
            return ("SELECT k, count(*) FROM t3 GROUP BY k HAVING count(*) > ((SELECT count(*) FROM t5) / %d)"
                    % rng.randrange(3, 9))
        if kind == 6:
            return "SELECT k, x FROM t3 WHERE CASE WHEN x > %d THEN 1 ELSE 0 END = 1 ORDER BY 2, 1" % low
        if kind == 7:
            return "SELECT DISTINCT TOP %d k, y FROM t3 WHERE x > %d ORDER BY 1, 2" % (rng.randrange(1, 6), low)
        if kind == 10:
            return rng.choice(["SELECT count(*) FROM t3, t5", "SELECT count(*) FROM t3, t4 WHERE t3.x > %d" % low,
                               "SELECT count(*) FROM t4 LEFT JOIN t5 ON t4.z > %d" % rng.randrange(1, 7)])
        if kind == 8:
            return ("SELECT t3.k, t5.v FROM t3, t4, t5 WHERE t3.k = t4.k AND t4.z = t5.z AND t5.v BETWEEN t3.x AND t3.x + %d"
                    % rng.randrange(20, 80))
        return ("SELECT t4.k, t4.w FROM t4 WHERE NOT EXISTS (SELECT * FROM t3 WHERE t3.k = t4.k AND t3.x > %d) "
                "ORDER BY 1" % low)

    for _ in range(queries):
        script.add(shape())
    return script


# ---------------------------------------------------------------------------
# Indexed tables: comparisons whose constant the column cannot hold (a
# fraction, a value past a SMALLINT's or a BYTE's range), correlated
# subqueries whose outer value is NULL, and grouping over a subquery that
# reads the grouped table, all answered through indexes.

def indexed_script(name, queries):
    rng, script = start(name, "Indexed tables: constants the column cannot hold, NULL outer values, grouping.")
    script.add("CREATE TABLE t6 (a INTEGER, b INTEGER, c INTEGER, s SMALLINT, y BYTE)")
    script.add("CREATE TABLE t7 (k INTEGER, v INTEGER, f DOUBLE)")
    rows = []
    for i in range(ROWS):
        rows.append([i + 1,
                     None if rng.random() < 0.2 else rng.randrange(100, 140),
                     None if rng.random() < 0.2 else rng.randrange(100, 140),
                     rng.randrange(-300, 300), rng.randrange(0, 256)])
    insert_rows(script, "t6", rows)
    insert_rows(script, "t7", [[k + 1, None if rng.random() < 0.3 else rng.randrange(95, 145),
                                rng.randrange(190, 290) / 2] for k in range(8)])
    for statement in ["CREATE INDEX i6b ON t6 (b)", "CREATE INDEX i6c ON t6 (c DESC)", "CREATE INDEX i6s ON t6 (s)",
                      "CREATE INDEX i6y ON t6 (y)", "CREATE INDEX i6ab ON t6 (a, b)", "CREATE INDEX i7v ON t7 (v)"]:
        script.add(statement)
    ops = ["=", "<", "<=", ">", ">="]

    def constant(column):
        kind = rng.randrange(4)
        if column == "s" and kind == 0:
            return rng.choice(["70000", "-70000", "32768", "-32769", "5000000000.5"])
        if column == "y" and kind == 0:
            return rng.choice(["256", "260", "300", "-1", "-0.5"])
        if kind == 1:
            return "%d.5" % rng.randrange(98, 142)
        if kind == 2:
            return "%d.25" % rng.randrange(-5, 142)
        return str(rng.randrange(95, 145))

    def shape():
        kind = rng.randrange(7)
        column = rng.choice("bcsy")
        op = rng.choice(ops)
        if kind <= 1:
            other = rng.choice("bcsy")
            second = " AND %s %s %s" % (other, rng.choice(ops), constant(other)) if kind == 1 else ""
            return "SELECT a FROM t6 WHERE %s %s %s%s ORDER BY 1" % (column, op, constant(column), second)
        if kind == 2:
            return "SELECT a FROM t6 WHERE %s %s %s ORDER BY 1" % (constant(column), op, column)
        if kind == 3:
            return ("SELECT k, (SELECT count(*) FROM t6 WHERE t6.%s %s t7.%s) FROM t7 ORDER BY 1"
                    % (rng.choice("bc"), op, rng.choice("vf")))
        if kind == 4:
            return ("SELECT k FROM t7 WHERE EXISTS (SELECT * FROM t6 WHERE t6.%s %s t7.%s) ORDER BY 1"
                    % (rng.choice("bc"), op, rng.choice("vf")))
        if kind == 5:
            return "SELECT k FROM t7 WHERE %s IN (SELECT b FROM t6 WHERE b IS NOT NULL) ORDER BY 1" % rng.choice("vf")
        return ("SELECT o.%s, count(*) FROM t6 AS o WHERE EXISTS (SELECT q.b FROM t6 AS q WHERE q.%s %s o.%s) "
                "GROUP BY o.%s ORDER BY 1" % (column, rng.choice("bc"), op, rng.choice("bc"), column))

    for _ in range(queries):
        script.add(shape())
    return script


# ---------------------------------------------------------------------------
# DELETE and UPDATE whose conditions and values read their own table: each
# sees the table as it was before the statement. Each statement runs on a
# fresh fill of a table without indexes and of one with them.

def own_table_dml_script(name, statements):
    rng, script = start(name, "DELETE and UPDATE over their own table, with and without indexes.")
    for table in ["t8", "t9"]:
        script.add("CREATE TABLE %s (a INTEGER, b INTEGER, c INTEGER)" % table)
    script.add("CREATE INDEX i9b ON t9 (b)")
    script.add("CREATE INDEX i9c ON t9 (c DESC)")

    def statement(table):
        low = rng.randrange(1, 12)
        kind = rng.randrange(8)
        if kind == 0:
            return ("DELETE FROM %s AS o WHERE EXISTS (SELECT * FROM %s AS q WHERE q.a <> o.a AND q.%s = o.%s)"
                    % (table, table, rng.choice("bc"), rng.choice("bc")))
        if kind == 1:
            return ("DELETE FROM %s AS o WHERE EXISTS (SELECT * FROM %s AS q WHERE q.a = o.a %s 1)"
                    % (table, table, rng.choice("+-")))
        if kind == 2:
            return ("DELETE FROM %s AS o WHERE (SELECT count(*) FROM %s AS q WHERE q.%s < o.%s) < %d"
                    % (table, table, rng.choice("bc"), rng.choice("bc"), low))
        if kind == 3:
            return ("DELETE FROM %s AS o WHERE o.b > (SELECT min(q.c) FROM %s AS q WHERE q.a > o.a)"
                    % (table, table))
        if kind == 4:
            return ("UPDATE %s AS o SET b = (SELECT count(*) FROM %s AS q WHERE q.c < o.c) WHERE o.a > %d"
                    % (table, table, low))
        # SQLite's UPDATE reads the new values of the rows it changed
        # before: a subquery in SET or WHERE reads no column the statement
        # writes.
        if kind == 5:
            return "UPDATE %s AS o SET c = (SELECT max(q.b) FROM %s AS q WHERE q.a < o.a)" % (table, table)
        if kind == 6:
            return ("UPDATE %s AS o SET b = b + 1 WHERE o.c > (SELECT min(q.c) FROM %s AS q WHERE q.a <> o.a)"
                    % (table, table))
        return ("UPDATE %s AS o SET b = c, c = b WHERE EXISTS (SELECT * FROM %s AS q WHERE q.a = o.a + 1)"
                % (table, table))

    for _ in range(statements):
        rows = [[i + 1, None if rng.random() < 0.2 else rng.randrange(1, 8),
                 None if rng.random() < 0.2 else rng.randrange(1, 8)] for i in range(rng.randrange(4, 12))]
        state = rng.getstate()
        for table in ["t8", "t9"]:
            rng.setstate(state)
            script.add("DELETE FROM %s" % table)
            insert_rows(script, table, rows)
            script.add(statement(table))
            script.add("SELECT a, b, c FROM %s ORDER BY 1" % table)
    return script


def scripts(scale):
    return [
        integer_script("gen_integers", "Rows of integers: expressions, CASE, BETWEEN, IN, EXISTS, correlated subqueries, TOP.",
                       nullable=False, queries=110 * scale),
        integer_script("gen_nulls", "The same shapes over columns that hold NULLs.", nullable=True, queries=80 * scale),
        text_script("gen_texts", queries=90 * scale),
        join_script("gen_joins", queries=90 * scale),
        group_script("gen_groups", queries=100 * scale),
        compound_script("gen_compound", queries=60 * scale),
        mixed_script("gen_mixed", queries=50 * scale),
        indexed_script("gen_indexed", queries=120 * scale),
        own_table_dml_script("gen_own_table_dml", statements=60 * scale),
    ]


def check_in_sqlite(path):
    db = sqlite3.connect(":memory:")
    db.execute("PRAGMA case_sensitive_like = ON")
    for number, statement in enumerate(open(path).read().split(";\n")):
        statement = "\n".join(l for l in statement.splitlines() if not l.startswith("--")).strip()
        if not statement or "TOP " in statement:
            continue
        try:
            db.execute(statement).fetchall()
        except sqlite3.Error as error:
            sys.exit("%s: statement %d: %s\n  %s" % (path, number, error, statement))


def option(name, default):
    return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else default


def main():
    global SEED
    SEED = int(option("--seed", SEED))
    folder = option("--out", CORPUS)
    for script in scripts(int(option("--scale", 1))):
        path = os.path.join(folder, script.name + ".sql")
        with open(path, "w") as file:
            file.write(script.text())
        if "--check" in sys.argv:
            check_in_sqlite(path)


if __name__ == "__main__":
    main()
