-- DELETE and UPDATE over their own table, with and without indexes.
-- Written by generate_corpus.py; change that program, not this file.
CREATE TABLE t8 (a INTEGER, b INTEGER, c INTEGER);
CREATE TABLE t9 (a INTEGER, b INTEGER, c INTEGER);
CREATE INDEX i9b ON t9 (b);
CREATE INDEX i9c ON t9 (c DESC);
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, NULL, 4),
  (2, NULL, 3),
  (3, NULL, 5),
  (4, 7, 5);
DELETE FROM t8 AS o WHERE o.b > (SELECT min(q.c) FROM t8 AS q WHERE q.a > o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, NULL, 4),
  (2, NULL, 3),
  (3, NULL, 5),
  (4, 7, 5);
DELETE FROM t9 AS o WHERE o.b > (SELECT min(q.c) FROM t9 AS q WHERE q.a > o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 1, 2),
  (2, 4, 5),
  (3, 6, NULL),
  (4, NULL, 5),
  (5, NULL, 4),
  (6, NULL, 4),
  (7, 5, 6),
  (8, NULL, 1),
  (9, 2, 6),
  (10, NULL, 5),
  (11, 4, 2);
UPDATE t8 AS o SET b = b + 1 WHERE o.c > (SELECT min(q.c) FROM t8 AS q WHERE q.a <> o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 1, 2),
  (2, 4, 5),
  (3, 6, NULL),
  (4, NULL, 5),
  (5, NULL, 4),
  (6, NULL, 4),
  (7, 5, 6),
  (8, NULL, 1),
  (9, 2, 6),
  (10, NULL, 5),
  (11, 4, 2);
UPDATE t9 AS o SET b = b + 1 WHERE o.c > (SELECT min(q.c) FROM t9 AS q WHERE q.a <> o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 1, 1),
  (2, 1, 4),
  (3, NULL, 2),
  (4, 3, 4),
  (5, 5, 5),
  (6, 3, 5),
  (7, 5, 4),
  (8, NULL, NULL),
  (9, NULL, 5),
  (10, 1, 5);
DELETE FROM t8 AS o WHERE o.b > (SELECT min(q.c) FROM t8 AS q WHERE q.a > o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 1, 1),
  (2, 1, 4),
  (3, NULL, 2),
  (4, 3, 4),
  (5, 5, 5),
  (6, 3, 5),
  (7, 5, 4),
  (8, NULL, NULL),
  (9, NULL, 5),
  (10, 1, 5);
DELETE FROM t9 AS o WHERE o.b > (SELECT min(q.c) FROM t9 AS q WHERE q.a > o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 6, 1),
  (2, 4, 5),
  (3, 1, NULL),
  (4, NULL, NULL),
  (5, 1, NULL),
  (6, 3, 3),
  (7, 4, 5),
  (8, NULL, 1),
  (9, NULL, 7);
DELETE FROM t8 AS o WHERE o.b > (SELECT min(q.c) FROM t8 AS q WHERE q.a > o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 6, 1),
  (2, 4, 5),
  (3, 1, NULL),
  (4, NULL, NULL),
  (5, 1, NULL),
  (6, 3, 3),
  (7, 4, 5),
  (8, NULL, 1),
  (9, NULL, 7);
DELETE FROM t9 AS o WHERE o.b > (SELECT min(q.c) FROM t9 AS q WHERE q.a > o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 2, 3),
  (2, 7, 4),
  (3, 5, 2),
  (4, 6, 6),
  (5, 2, 2),
  (6, 3, 5),
  (7, 1, NULL),
  (8, NULL, 6),
  (9, 4, 2);
UPDATE t8 AS o SET b = b + 1 WHERE o.c > (SELECT min(q.c) FROM t8 AS q WHERE q.a <> o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 2, 3),
  (2, 7, 4),
  (3, 5, 2),
  (4, 6, 6),
  (5, 2, 2),
  (6, 3, 5),
  (7, 1, NULL),
  (8, NULL, 6),
  (9, 4, 2);
UPDATE t9 AS o SET b = b + 1 WHERE o.c > (SELECT min(q.c) FROM t9 AS q WHERE q.a <> o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 5, NULL),
  (2, 6, 1),
  (3, 2, 3),
  (4, 5, 6),
  (5, 2, 3),
  (6, 3, NULL);
DELETE FROM t8 AS o WHERE (SELECT count(*) FROM t8 AS q WHERE q.c < o.b) < 5;
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 5, NULL),
  (2, 6, 1),
  (3, 2, 3),
  (4, 5, 6),
  (5, 2, 3),
  (6, 3, NULL);
DELETE FROM t9 AS o WHERE (SELECT count(*) FROM t9 AS q WHERE q.c < o.b) < 5;
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 2, 5),
  (2, NULL, 5),
  (3, 7, 5),
  (4, 5, 7),
  (5, 3, NULL);
UPDATE t8 AS o SET b = b + 1 WHERE o.c > (SELECT min(q.c) FROM t8 AS q WHERE q.a <> o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 2, 5),
  (2, NULL, 5),
  (3, 7, 5),
  (4, 5, 7),
  (5, 3, NULL);
UPDATE t9 AS o SET b = b + 1 WHERE o.c > (SELECT min(q.c) FROM t9 AS q WHERE q.a <> o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, NULL, 7),
  (2, NULL, NULL),
  (3, 6, NULL),
  (4, 6, 6),
  (5, 4, 6),
  (6, 5, NULL),
  (7, NULL, 7),
  (8, 1, 7),
  (9, 7, 7),
  (10, 7, 4),
  (11, 6, NULL);
UPDATE t8 AS o SET b = c, c = b WHERE EXISTS (SELECT * FROM t8 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, NULL, 7),
  (2, NULL, NULL),
  (3, 6, NULL),
  (4, 6, 6),
  (5, 4, 6),
  (6, 5, NULL),
  (7, NULL, 7),
  (8, 1, 7),
  (9, 7, 7),
  (10, 7, 4),
  (11, 6, NULL);
UPDATE t9 AS o SET b = c, c = b WHERE EXISTS (SELECT * FROM t9 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 6, NULL),
  (2, 6, 6),
  (3, 6, 7),
  (4, 1, 5);
UPDATE t8 AS o SET b = c, c = b WHERE EXISTS (SELECT * FROM t8 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 6, NULL),
  (2, 6, 6),
  (3, 6, 7),
  (4, 1, 5);
UPDATE t9 AS o SET b = c, c = b WHERE EXISTS (SELECT * FROM t9 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 3, 5),
  (2, 3, 2),
  (3, 2, 3),
  (4, 6, 2),
  (5, 5, 7),
  (6, 4, 6),
  (7, 4, 4),
  (8, 4, 5),
  (9, 4, 5);
UPDATE t8 AS o SET b = c, c = b WHERE EXISTS (SELECT * FROM t8 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 3, 5),
  (2, 3, 2),
  (3, 2, 3),
  (4, 6, 2),
  (5, 5, 7),
  (6, 4, 6),
  (7, 4, 4),
  (8, 4, 5),
  (9, 4, 5);
UPDATE t9 AS o SET b = c, c = b WHERE EXISTS (SELECT * FROM t9 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 7, 5),
  (2, 7, 4),
  (3, 5, 4),
  (4, 3, 1),
  (5, 4, 3),
  (6, 5, 5),
  (7, NULL, NULL);
UPDATE t8 AS o SET b = c, c = b WHERE EXISTS (SELECT * FROM t8 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 7, 5),
  (2, 7, 4),
  (3, 5, 4),
  (4, 3, 1),
  (5, 4, 3),
  (6, 5, 5),
  (7, NULL, NULL);
UPDATE t9 AS o SET b = c, c = b WHERE EXISTS (SELECT * FROM t9 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 7, 4),
  (2, 4, 7),
  (3, NULL, 6),
  (4, NULL, 5),
  (5, NULL, 2),
  (6, 3, NULL),
  (7, 4, 3),
  (8, 4, 5),
  (9, 1, 2),
  (10, 1, 6);
DELETE FROM t8 AS o WHERE (SELECT count(*) FROM t8 AS q WHERE q.c < o.c) < 11;
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 7, 4),
  (2, 4, 7),
  (3, NULL, 6),
  (4, NULL, 5),
  (5, NULL, 2),
  (6, 3, NULL),
  (7, 4, 3),
  (8, 4, 5),
  (9, 1, 2),
  (10, 1, 6);
DELETE FROM t9 AS o WHERE (SELECT count(*) FROM t9 AS q WHERE q.c < o.c) < 11;
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 2, 6),
  (2, 2, 2),
  (3, 5, 5),
  (4, NULL, 5),
  (5, NULL, 1),
  (6, 1, 7),
  (7, 7, 7),
  (8, NULL, 6),
  (9, 6, 7),
  (10, 5, 3);
DELETE FROM t8 AS o WHERE EXISTS (SELECT * FROM t8 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 2, 6),
  (2, 2, 2),
  (3, 5, 5),
  (4, NULL, 5),
  (5, NULL, 1),
  (6, 1, 7),
  (7, 7, 7),
  (8, NULL, 6),
  (9, 6, 7),
  (10, 5, 3);
DELETE FROM t9 AS o WHERE EXISTS (SELECT * FROM t9 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 2, 5),
  (2, NULL, 6),
  (3, NULL, NULL),
  (4, 4, 3),
  (5, 3, 6),
  (6, 6, 2),
  (7, 6, 1),
  (8, 3, NULL),
  (9, 3, 4);
DELETE FROM t8 AS o WHERE o.b > (SELECT min(q.c) FROM t8 AS q WHERE q.a > o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 2, 5),
  (2, NULL, 6),
  (3, NULL, NULL),
  (4, 4, 3),
  (5, 3, 6),
  (6, 6, 2),
  (7, 6, 1),
  (8, 3, NULL),
  (9, 3, 4);
DELETE FROM t9 AS o WHERE o.b > (SELECT min(q.c) FROM t9 AS q WHERE q.a > o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, NULL, 3),
  (2, 4, 1),
  (3, 6, NULL),
  (4, 3, NULL),
  (5, 7, NULL),
  (6, NULL, 5),
  (7, 2, 5),
  (8, 7, 1),
  (9, 2, 4),
  (10, NULL, 1),
  (11, 3, 4);
DELETE FROM t8 AS o WHERE EXISTS (SELECT * FROM t8 AS q WHERE q.a = o.a - 1);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, NULL, 3),
  (2, 4, 1),
  (3, 6, NULL),
  (4, 3, NULL),
  (5, 7, NULL),
  (6, NULL, 5),
  (7, 2, 5),
  (8, 7, 1),
  (9, 2, 4),
  (10, NULL, 1),
  (11, 3, 4);
DELETE FROM t9 AS o WHERE EXISTS (SELECT * FROM t9 AS q WHERE q.a = o.a - 1);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 1, 4),
  (2, 4, 6),
  (3, 6, 6),
  (4, 1, 6),
  (5, 3, 7),
  (6, 7, 4);
UPDATE t8 AS o SET b = (SELECT count(*) FROM t8 AS q WHERE q.c < o.c) WHERE o.a > 6;
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 1, 4),
  (2, 4, 6),
  (3, 6, 6),
  (4, 1, 6),
  (5, 3, 7),
  (6, 7, 4);
UPDATE t9 AS o SET b = (SELECT count(*) FROM t9 AS q WHERE q.c < o.c) WHERE o.a > 6;
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 5, 4),
  (2, 4, 6),
  (3, 4, 7),
  (4, 5, NULL),
  (5, 5, 4),
  (6, 1, 1),
  (7, NULL, 5);
DELETE FROM t8 AS o WHERE EXISTS (SELECT * FROM t8 AS q WHERE q.a <> o.a AND q.c = o.b);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 5, 4),
  (2, 4, 6),
  (3, 4, 7),
  (4, 5, NULL),
  (5, 5, 4),
  (6, 1, 1),
  (7, NULL, 5);
DELETE FROM t9 AS o WHERE EXISTS (SELECT * FROM t9 AS q WHERE q.a <> o.a AND q.c = o.b);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 2, 5),
  (2, 7, NULL),
  (3, 1, 5),
  (4, 1, 4),
  (5, NULL, 5),
  (6, NULL, 3),
  (7, 5, 7),
  (8, NULL, NULL),
  (9, NULL, 2),
  (10, 7, 6),
  (11, NULL, 1);
UPDATE t8 AS o SET b = (SELECT count(*) FROM t8 AS q WHERE q.c < o.c) WHERE o.a > 9;
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 2, 5),
  (2, 7, NULL),
  (3, 1, 5),
  (4, 1, 4),
  (5, NULL, 5),
  (6, NULL, 3),
  (7, 5, 7),
  (8, NULL, NULL),
  (9, NULL, 2),
  (10, 7, 6),
  (11, NULL, 1);
UPDATE t9 AS o SET b = (SELECT count(*) FROM t9 AS q WHERE q.c < o.c) WHERE o.a > 9;
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 3, 7),
  (2, 7, NULL),
  (3, 6, NULL),
  (4, 1, 4),
  (5, NULL, 7),
  (6, 2, 1),
  (7, 5, 7),
  (8, 6, 7),
  (9, 6, 3),
  (10, 2, 3),
  (11, 2, 7);
UPDATE t8 AS o SET b = (SELECT count(*) FROM t8 AS q WHERE q.c < o.c) WHERE o.a > 5;
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 3, 7),
  (2, 7, NULL),
  (3, 6, NULL),
  (4, 1, 4),
  (5, NULL, 7),
  (6, 2, 1),
  (7, 5, 7),
  (8, 6, 7),
  (9, 6, 3),
  (10, 2, 3),
  (11, 2, 7);
UPDATE t9 AS o SET b = (SELECT count(*) FROM t9 AS q WHERE q.c < o.c) WHERE o.a > 5;
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 3, 3),
  (2, 7, NULL),
  (3, NULL, 3),
  (4, 6, NULL),
  (5, 3, 6),
  (6, 1, 6),
  (7, 3, NULL),
  (8, 6, NULL),
  (9, NULL, 3);
UPDATE t8 AS o SET b = c, c = b WHERE EXISTS (SELECT * FROM t8 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 3, 3),
  (2, 7, NULL),
  (3, NULL, 3),
  (4, 6, NULL),
  (5, 3, 6),
  (6, 1, 6),
  (7, 3, NULL),
  (8, 6, NULL),
  (9, NULL, 3);
UPDATE t9 AS o SET b = c, c = b WHERE EXISTS (SELECT * FROM t9 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 4, 5),
  (2, 4, 7),
  (3, 5, NULL),
  (4, 3, 7),
  (5, 5, 5),
  (6, 1, 5);
DELETE FROM t8 AS o WHERE o.b > (SELECT min(q.c) FROM t8 AS q WHERE q.a > o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 4, 5),
  (2, 4, 7),
  (3, 5, NULL),
  (4, 3, 7),
  (5, 5, 5),
  (6, 1, 5);
DELETE FROM t9 AS o WHERE o.b > (SELECT min(q.c) FROM t9 AS q WHERE q.a > o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, NULL, 3),
  (2, 6, 4),
  (3, 6, 2),
  (4, 6, NULL),
  (5, 4, NULL),
  (6, NULL, 6),
  (7, 2, 5),
  (8, 4, NULL),
  (9, 3, 4),
  (10, 2, 3),
  (11, 2, NULL);
DELETE FROM t8 AS o WHERE EXISTS (SELECT * FROM t8 AS q WHERE q.a <> o.a AND q.b = o.c);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, NULL, 3),
  (2, 6, 4),
  (3, 6, 2),
  (4, 6, NULL),
  (5, 4, NULL),
  (6, NULL, 6),
  (7, 2, 5),
  (8, 4, NULL),
  (9, 3, 4),
  (10, 2, 3),
  (11, 2, NULL);
DELETE FROM t9 AS o WHERE EXISTS (SELECT * FROM t9 AS q WHERE q.a <> o.a AND q.b = o.c);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 4, 3),
  (2, 2, 4),
  (3, 3, 5),
  (4, 2, 1),
  (5, NULL, 6),
  (6, 1, 7),
  (7, 4, 3);
DELETE FROM t8 AS o WHERE (SELECT count(*) FROM t8 AS q WHERE q.b < o.c) < 9;
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 4, 3),
  (2, 2, 4),
  (3, 3, 5),
  (4, 2, 1),
  (5, NULL, 6),
  (6, 1, 7),
  (7, 4, 3);
DELETE FROM t9 AS o WHERE (SELECT count(*) FROM t9 AS q WHERE q.b < o.c) < 9;
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 5, 3),
  (2, 5, 2),
  (3, 7, 4),
  (4, NULL, 7),
  (5, 7, 5),
  (6, 4, 7),
  (7, 2, 2),
  (8, 5, 3),
  (9, 2, NULL),
  (10, 5, 7),
  (11, 2, 7);
UPDATE t8 AS o SET b = (SELECT count(*) FROM t8 AS q WHERE q.c < o.c) WHERE o.a > 7;
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 5, 3),
  (2, 5, 2),
  (3, 7, 4),
  (4, NULL, 7),
  (5, 7, 5),
  (6, 4, 7),
  (7, 2, 2),
  (8, 5, 3),
  (9, 2, NULL),
  (10, 5, 7),
  (11, 2, 7);
UPDATE t9 AS o SET b = (SELECT count(*) FROM t9 AS q WHERE q.c < o.c) WHERE o.a > 7;
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, NULL, NULL),
  (2, 4, 6),
  (3, 7, 7),
  (4, 6, 4),
  (5, NULL, 5),
  (6, 1, 4);
DELETE FROM t8 AS o WHERE EXISTS (SELECT * FROM t8 AS q WHERE q.a <> o.a AND q.c = o.c);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, NULL, NULL),
  (2, 4, 6),
  (3, 7, 7),
  (4, 6, 4),
  (5, NULL, 5),
  (6, 1, 4);
DELETE FROM t9 AS o WHERE EXISTS (SELECT * FROM t9 AS q WHERE q.a <> o.a AND q.c = o.c);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 3, 2),
  (2, 1, 2),
  (3, NULL, 2),
  (4, 1, 3),
  (5, 1, 1),
  (6, NULL, NULL);
DELETE FROM t8 AS o WHERE o.b > (SELECT min(q.c) FROM t8 AS q WHERE q.a > o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 3, 2),
  (2, 1, 2),
  (3, NULL, 2),
  (4, 1, 3),
  (5, 1, 1),
  (6, NULL, NULL);
DELETE FROM t9 AS o WHERE o.b > (SELECT min(q.c) FROM t9 AS q WHERE q.a > o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 4, 1),
  (2, 2, 1),
  (3, NULL, NULL),
  (4, NULL, 4),
  (5, 4, 4),
  (6, 7, 6),
  (7, 2, 3),
  (8, 6, 4),
  (9, NULL, 4);
UPDATE t8 AS o SET b = (SELECT count(*) FROM t8 AS q WHERE q.c < o.c) WHERE o.a > 1;
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 4, 1),
  (2, 2, 1),
  (3, NULL, NULL),
  (4, NULL, 4),
  (5, 4, 4),
  (6, 7, 6),
  (7, 2, 3),
  (8, 6, 4),
  (9, NULL, 4);
UPDATE t9 AS o SET b = (SELECT count(*) FROM t9 AS q WHERE q.c < o.c) WHERE o.a > 1;
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 7, 2),
  (2, NULL, 2),
  (3, 7, 4),
  (4, NULL, 3),
  (5, 2, 5),
  (6, NULL, 5),
  (7, 5, 4),
  (8, 6, 2),
  (9, NULL, 3),
  (10, NULL, NULL),
  (11, 6, 1);
UPDATE t8 AS o SET c = (SELECT max(q.b) FROM t8 AS q WHERE q.a < o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 7, 2),
  (2, NULL, 2),
  (3, 7, 4),
  (4, NULL, 3),
  (5, 2, 5),
  (6, NULL, 5),
  (7, 5, 4),
  (8, 6, 2),
  (9, NULL, 3),
  (10, NULL, NULL),
  (11, 6, 1);
UPDATE t9 AS o SET c = (SELECT max(q.b) FROM t9 AS q WHERE q.a < o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 4, 4),
  (2, NULL, NULL),
  (3, NULL, 7),
  (4, 1, NULL),
  (5, 6, 4),
  (6, 6, 2),
  (7, NULL, 6),
  (8, 7, NULL),
  (9, 7, 3);
DELETE FROM t8 AS o WHERE o.b > (SELECT min(q.c) FROM t8 AS q WHERE q.a > o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 4, 4),
  (2, NULL, NULL),
  (3, NULL, 7),
  (4, 1, NULL),
  (5, 6, 4),
  (6, 6, 2),
  (7, NULL, 6),
  (8, 7, NULL),
  (9, 7, 3);
DELETE FROM t9 AS o WHERE o.b > (SELECT min(q.c) FROM t9 AS q WHERE q.a > o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 7, 6),
  (2, 4, 7),
  (3, 5, 2),
  (4, NULL, 7),
  (5, 2, NULL);
UPDATE t8 AS o SET b = c, c = b WHERE EXISTS (SELECT * FROM t8 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 7, 6),
  (2, 4, 7),
  (3, 5, 2),
  (4, NULL, 7),
  (5, 2, NULL);
UPDATE t9 AS o SET b = c, c = b WHERE EXISTS (SELECT * FROM t9 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 1, 5),
  (2, 1, NULL),
  (3, NULL, 3),
  (4, 7, NULL),
  (5, 7, 5),
  (6, NULL, 6),
  (7, 2, NULL),
  (8, 1, 5),
  (9, 6, NULL),
  (10, 7, 5);
UPDATE t8 AS o SET b = b + 1 WHERE o.c > (SELECT min(q.c) FROM t8 AS q WHERE q.a <> o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 1, 5),
  (2, 1, NULL),
  (3, NULL, 3),
  (4, 7, NULL),
  (5, 7, 5),
  (6, NULL, 6),
  (7, 2, NULL),
  (8, 1, 5),
  (9, 6, NULL),
  (10, 7, 5);
UPDATE t9 AS o SET b = b + 1 WHERE o.c > (SELECT min(q.c) FROM t9 AS q WHERE q.a <> o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 4, NULL),
  (2, 5, NULL),
  (3, 1, NULL),
  (4, 2, NULL),
  (5, 4, 5),
  (6, NULL, 4),
  (7, 3, NULL);
UPDATE t8 AS o SET b = b + 1 WHERE o.c > (SELECT min(q.c) FROM t8 AS q WHERE q.a <> o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 4, NULL),
  (2, 5, NULL),
  (3, 1, NULL),
  (4, 2, NULL),
  (5, 4, 5),
  (6, NULL, 4),
  (7, 3, NULL);
UPDATE t9 AS o SET b = b + 1 WHERE o.c > (SELECT min(q.c) FROM t9 AS q WHERE q.a <> o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 6, 2),
  (2, 6, 6),
  (3, 1, NULL),
  (4, 5, 6),
  (5, 1, 7),
  (6, 1, 6),
  (7, 5, 3),
  (8, 6, NULL),
  (9, NULL, NULL),
  (10, 5, 2);
DELETE FROM t8 AS o WHERE (SELECT count(*) FROM t8 AS q WHERE q.c < o.b) < 7;
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 6, 2),
  (2, 6, 6),
  (3, 1, NULL),
  (4, 5, 6),
  (5, 1, 7),
  (6, 1, 6),
  (7, 5, 3),
  (8, 6, NULL),
  (9, NULL, NULL),
  (10, 5, 2);
DELETE FROM t9 AS o WHERE (SELECT count(*) FROM t9 AS q WHERE q.c < o.b) < 7;
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 3, 5),
  (2, 2, 2),
  (3, NULL, 6),
  (4, 6, NULL),
  (5, NULL, 3),
  (6, 2, 2),
  (7, 1, 1);
DELETE FROM t8 AS o WHERE EXISTS (SELECT * FROM t8 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 3, 5),
  (2, 2, 2),
  (3, NULL, 6),
  (4, 6, NULL),
  (5, NULL, 3),
  (6, 2, 2),
  (7, 1, 1);
DELETE FROM t9 AS o WHERE EXISTS (SELECT * FROM t9 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 4, 5),
  (2, 7, 7),
  (3, 6, NULL),
  (4, NULL, NULL),
  (5, NULL, 3),
  (6, 5, 6),
  (7, 4, 4),
  (8, 5, 4);
UPDATE t8 AS o SET b = (SELECT count(*) FROM t8 AS q WHERE q.c < o.c) WHERE o.a > 2;
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 4, 5),
  (2, 7, 7),
  (3, 6, NULL),
  (4, NULL, NULL),
  (5, NULL, 3),
  (6, 5, 6),
  (7, 4, 4),
  (8, 5, 4);
UPDATE t9 AS o SET b = (SELECT count(*) FROM t9 AS q WHERE q.c < o.c) WHERE o.a > 2;
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 1, NULL),
  (2, 5, 1),
  (3, 6, 1),
  (4, 6, 2),
  (5, 3, NULL),
  (6, 4, 3),
  (7, 7, NULL);
UPDATE t8 AS o SET c = (SELECT max(q.b) FROM t8 AS q WHERE q.a < o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 1, NULL),
  (2, 5, 1),
  (3, 6, 1),
  (4, 6, 2),
  (5, 3, NULL),
  (6, 4, 3),
  (7, 7, NULL);
UPDATE t9 AS o SET c = (SELECT max(q.b) FROM t9 AS q WHERE q.a < o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 2, 5),
  (2, NULL, 2),
  (3, 7, 2),
  (4, 5, 3),
  (5, 5, 4),
  (6, 1, 6),
  (7, 1, 4),
  (8, 7, NULL);
DELETE FROM t8 AS o WHERE EXISTS (SELECT * FROM t8 AS q WHERE q.a <> o.a AND q.b = o.b);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 2, 5),
  (2, NULL, 2),
  (3, 7, 2),
  (4, 5, 3),
  (5, 5, 4),
  (6, 1, 6),
  (7, 1, 4),
  (8, 7, NULL);
DELETE FROM t9 AS o WHERE EXISTS (SELECT * FROM t9 AS q WHERE q.a <> o.a AND q.b = o.b);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 5, 7),
  (2, 5, 6),
  (3, 2, 7),
  (4, 5, 7),
  (5, 6, 3),
  (6, 4, 5),
  (7, NULL, NULL),
  (8, 4, 3),
  (9, 5, 2),
  (10, 4, 5),
  (11, 2, 3);
UPDATE t8 AS o SET b = (SELECT count(*) FROM t8 AS q WHERE q.c < o.c) WHERE o.a > 9;
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 5, 7),
  (2, 5, 6),
  (3, 2, 7),
  (4, 5, 7),
  (5, 6, 3),
  (6, 4, 5),
  (7, NULL, NULL),
  (8, 4, 3),
  (9, 5, 2),
  (10, 4, 5),
  (11, 2, 3);
UPDATE t9 AS o SET b = (SELECT count(*) FROM t9 AS q WHERE q.c < o.c) WHERE o.a > 9;
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, NULL, 5),
  (2, NULL, 3),
  (3, 4, 4),
  (4, 7, 1),
  (5, 6, 7),
  (6, 1, NULL),
  (7, 6, 2),
  (8, NULL, 1),
  (9, NULL, NULL),
  (10, 3, 5),
  (11, NULL, 2);
DELETE FROM t8 AS o WHERE EXISTS (SELECT * FROM t8 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, NULL, 5),
  (2, NULL, 3),
  (3, 4, 4),
  (4, 7, 1),
  (5, 6, 7),
  (6, 1, NULL),
  (7, 6, 2),
  (8, NULL, 1),
  (9, NULL, NULL),
  (10, 3, 5),
  (11, NULL, 2);
DELETE FROM t9 AS o WHERE EXISTS (SELECT * FROM t9 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 3, 2),
  (2, 2, 3),
  (3, 3, 6),
  (4, NULL, 2),
  (5, 1, 5),
  (6, 5, 4);
DELETE FROM t8 AS o WHERE (SELECT count(*) FROM t8 AS q WHERE q.b < o.c) < 2;
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 3, 2),
  (2, 2, 3),
  (3, 3, 6),
  (4, NULL, 2),
  (5, 1, 5),
  (6, 5, 4);
DELETE FROM t9 AS o WHERE (SELECT count(*) FROM t9 AS q WHERE q.b < o.c) < 2;
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 3, 3),
  (2, 1, 6),
  (3, 2, 1),
  (4, 2, NULL),
  (5, 7, 5),
  (6, NULL, 7);
UPDATE t8 AS o SET c = (SELECT max(q.b) FROM t8 AS q WHERE q.a < o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 3, 3),
  (2, 1, 6),
  (3, 2, 1),
  (4, 2, NULL),
  (5, 7, 5),
  (6, NULL, 7);
UPDATE t9 AS o SET c = (SELECT max(q.b) FROM t9 AS q WHERE q.a < o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 3, 6),
  (2, NULL, 4),
  (3, NULL, 7),
  (4, 6, NULL);
UPDATE t8 AS o SET c = (SELECT max(q.b) FROM t8 AS q WHERE q.a < o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 3, 6),
  (2, NULL, 4),
  (3, NULL, 7),
  (4, 6, NULL);
UPDATE t9 AS o SET c = (SELECT max(q.b) FROM t9 AS q WHERE q.a < o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 4, NULL),
  (2, 4, 2),
  (3, 4, 4),
  (4, 3, 5),
  (5, 5, NULL);
UPDATE t8 AS o SET b = c, c = b WHERE EXISTS (SELECT * FROM t8 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 4, NULL),
  (2, 4, 2),
  (3, 4, 4),
  (4, 3, 5),
  (5, 5, NULL);
UPDATE t9 AS o SET b = c, c = b WHERE EXISTS (SELECT * FROM t9 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, NULL, 1),
  (2, 1, 3),
  (3, 1, 5),
  (4, 6, 2),
  (5, 6, 5),
  (6, 2, NULL),
  (7, 3, 5);
UPDATE t8 AS o SET b = (SELECT count(*) FROM t8 AS q WHERE q.c < o.c) WHERE o.a > 8;
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, NULL, 1),
  (2, 1, 3),
  (3, 1, 5),
  (4, 6, 2),
  (5, 6, 5),
  (6, 2, NULL),
  (7, 3, 5);
UPDATE t9 AS o SET b = (SELECT count(*) FROM t9 AS q WHERE q.c < o.c) WHERE o.a > 8;
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, NULL, 2),
  (2, 2, 2),
  (3, 4, 6),
  (4, 6, 6),
  (5, 4, 6);
UPDATE t8 AS o SET c = (SELECT max(q.b) FROM t8 AS q WHERE q.a < o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, NULL, 2),
  (2, 2, 2),
  (3, 4, 6),
  (4, 6, 6),
  (5, 4, 6);
UPDATE t9 AS o SET c = (SELECT max(q.b) FROM t9 AS q WHERE q.a < o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 7, 2),
  (2, NULL, 2),
  (3, 6, 7),
  (4, 1, NULL),
  (5, NULL, NULL),
  (6, 7, 3),
  (7, 5, 7);
DELETE FROM t8 AS o WHERE EXISTS (SELECT * FROM t8 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 7, 2),
  (2, NULL, 2),
  (3, 6, 7),
  (4, 1, NULL),
  (5, NULL, NULL),
  (6, 7, 3),
  (7, 5, 7);
DELETE FROM t9 AS o WHERE EXISTS (SELECT * FROM t9 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 6, 4),
  (2, 3, 1),
  (3, 4, NULL),
  (4, 4, 5),
  (5, 6, 7),
  (6, 2, 5),
  (7, 1, 5),
  (8, 2, NULL),
  (9, 3, 5);
UPDATE t8 AS o SET b = b + 1 WHERE o.c > (SELECT min(q.c) FROM t8 AS q WHERE q.a <> o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 6, 4),
  (2, 3, 1),
  (3, 4, NULL),
  (4, 4, 5),
  (5, 6, 7),
  (6, 2, 5),
  (7, 1, 5),
  (8, 2, NULL),
  (9, 3, 5);
UPDATE t9 AS o SET b = b + 1 WHERE o.c > (SELECT min(q.c) FROM t9 AS q WHERE q.a <> o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 6, 1),
  (2, NULL, 4),
  (3, 2, 3),
  (4, 2, 3),
  (5, 5, 7),
  (6, 4, NULL);
DELETE FROM t8 AS o WHERE o.b > (SELECT min(q.c) FROM t8 AS q WHERE q.a > o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 6, 1),
  (2, NULL, 4),
  (3, 2, 3),
  (4, 2, 3),
  (5, 5, 7),
  (6, 4, NULL);
DELETE FROM t9 AS o WHERE o.b > (SELECT min(q.c) FROM t9 AS q WHERE q.a > o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 6, 2),
  (2, 4, 6),
  (3, 2, NULL),
  (4, NULL, 2),
  (5, 3, 2),
  (6, 4, NULL),
  (7, 1, 5),
  (8, NULL, NULL),
  (9, 6, 3);
UPDATE t8 AS o SET c = (SELECT max(q.b) FROM t8 AS q WHERE q.a < o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 6, 2),
  (2, 4, 6),
  (3, 2, NULL),
  (4, NULL, 2),
  (5, 3, 2),
  (6, 4, NULL),
  (7, 1, 5),
  (8, NULL, NULL),
  (9, 6, 3);
UPDATE t9 AS o SET c = (SELECT max(q.b) FROM t9 AS q WHERE q.a < o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 2, 1),
  (2, 1, 2),
  (3, NULL, NULL),
  (4, NULL, NULL),
  (5, 4, NULL),
  (6, 5, 5),
  (7, 6, 7),
  (8, NULL, 2);
UPDATE t8 AS o SET b = b + 1 WHERE o.c > (SELECT min(q.c) FROM t8 AS q WHERE q.a <> o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 2, 1),
  (2, 1, 2),
  (3, NULL, NULL),
  (4, NULL, NULL),
  (5, 4, NULL),
  (6, 5, 5),
  (7, 6, 7),
  (8, NULL, 2);
UPDATE t9 AS o SET b = b + 1 WHERE o.c > (SELECT min(q.c) FROM t9 AS q WHERE q.a <> o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 4, 2),
  (2, 1, 7),
  (3, 6, 4),
  (4, 1, 6),
  (5, NULL, NULL),
  (6, 3, NULL),
  (7, NULL, NULL),
  (8, 7, 7);
UPDATE t8 AS o SET c = (SELECT max(q.b) FROM t8 AS q WHERE q.a < o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 4, 2),
  (2, 1, 7),
  (3, 6, 4),
  (4, 1, 6),
  (5, NULL, NULL),
  (6, 3, NULL),
  (7, NULL, NULL),
  (8, 7, 7);
UPDATE t9 AS o SET c = (SELECT max(q.b) FROM t9 AS q WHERE q.a < o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 4, 4),
  (2, 2, 7),
  (3, 6, 4),
  (4, 4, 7),
  (5, 1, 4),
  (6, NULL, 5),
  (7, 4, 1),
  (8, NULL, 3);
UPDATE t8 AS o SET c = (SELECT max(q.b) FROM t8 AS q WHERE q.a < o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 4, 4),
  (2, 2, 7),
  (3, 6, 4),
  (4, 4, 7),
  (5, 1, 4),
  (6, NULL, 5),
  (7, 4, 1),
  (8, NULL, 3);
UPDATE t9 AS o SET c = (SELECT max(q.b) FROM t9 AS q WHERE q.a < o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 5, 7),
  (2, NULL, 5),
  (3, 7, NULL),
  (4, 3, 3),
  (5, NULL, 3),
  (6, NULL, 1),
  (7, 7, 7),
  (8, 1, 4),
  (9, NULL, NULL),
  (10, NULL, 7);
UPDATE t8 AS o SET b = (SELECT count(*) FROM t8 AS q WHERE q.c < o.c) WHERE o.a > 9;
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 5, 7),
  (2, NULL, 5),
  (3, 7, NULL),
  (4, 3, 3),
  (5, NULL, 3),
  (6, NULL, 1),
  (7, 7, 7),
  (8, 1, 4),
  (9, NULL, NULL),
  (10, NULL, 7);
UPDATE t9 AS o SET b = (SELECT count(*) FROM t9 AS q WHERE q.c < o.c) WHERE o.a > 9;
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 6, 3),
  (2, 3, 5),
  (3, 2, 4),
  (4, 2, 3),
  (5, 3, 2),
  (6, 2, NULL),
  (7, 5, 1),
  (8, 5, 3),
  (9, 1, NULL),
  (10, NULL, 2);
UPDATE t8 AS o SET b = c, c = b WHERE EXISTS (SELECT * FROM t8 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 6, 3),
  (2, 3, 5),
  (3, 2, 4),
  (4, 2, 3),
  (5, 3, 2),
  (6, 2, NULL),
  (7, 5, 1),
  (8, 5, 3),
  (9, 1, NULL),
  (10, NULL, 2);
UPDATE t9 AS o SET b = c, c = b WHERE EXISTS (SELECT * FROM t9 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 3, 4),
  (2, 3, 2),
  (3, 3, 6),
  (4, 7, 1),
  (5, 4, 4),
  (6, NULL, NULL),
  (7, 1, NULL);
UPDATE t8 AS o SET b = c, c = b WHERE EXISTS (SELECT * FROM t8 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 3, 4),
  (2, 3, 2),
  (3, 3, 6),
  (4, 7, 1),
  (5, 4, 4),
  (6, NULL, NULL),
  (7, 1, NULL);
UPDATE t9 AS o SET b = c, c = b WHERE EXISTS (SELECT * FROM t9 AS q WHERE q.a = o.a + 1);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, NULL, 7),
  (2, 2, 4),
  (3, 5, 5),
  (4, 2, NULL),
  (5, 6, 1),
  (6, 3, 6),
  (7, 4, NULL),
  (8, 3, 1),
  (9, 4, NULL),
  (10, 2, 3),
  (11, 4, 7);
DELETE FROM t8 AS o WHERE (SELECT count(*) FROM t8 AS q WHERE q.b < o.b) < 5;
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, NULL, 7),
  (2, 2, 4),
  (3, 5, 5),
  (4, 2, NULL),
  (5, 6, 1),
  (6, 3, 6),
  (7, 4, NULL),
  (8, 3, 1),
  (9, 4, NULL),
  (10, 2, 3),
  (11, 4, 7);
DELETE FROM t9 AS o WHERE (SELECT count(*) FROM t9 AS q WHERE q.b < o.b) < 5;
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 7, 2),
  (2, 2, 7),
  (3, 6, NULL),
  (4, 5, 1),
  (5, 5, NULL);
UPDATE t8 AS o SET b = (SELECT count(*) FROM t8 AS q WHERE q.c < o.c) WHERE o.a > 11;
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 7, 2),
  (2, 2, 7),
  (3, 6, NULL),
  (4, 5, 1),
  (5, 5, NULL);
UPDATE t9 AS o SET b = (SELECT count(*) FROM t9 AS q WHERE q.c < o.c) WHERE o.a > 11;
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, NULL, 2),
  (2, NULL, 6),
  (3, 4, 2),
  (4, 5, 1),
  (5, 1, NULL),
  (6, 1, 6),
  (7, 6, NULL),
  (8, 3, NULL),
  (9, 5, 4);
DELETE FROM t8 AS o WHERE EXISTS (SELECT * FROM t8 AS q WHERE q.a <> o.a AND q.c = o.c);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, NULL, 2),
  (2, NULL, 6),
  (3, 4, 2),
  (4, 5, 1),
  (5, 1, NULL),
  (6, 1, 6),
  (7, 6, NULL),
  (8, 3, NULL),
  (9, 5, 4);
DELETE FROM t9 AS o WHERE EXISTS (SELECT * FROM t9 AS q WHERE q.a <> o.a AND q.c = o.c);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 5, 4),
  (2, 1, 6),
  (3, 2, 6),
  (4, 3, 4),
  (5, 6, 2),
  (6, 6, 4),
  (7, 3, NULL),
  (8, 1, NULL),
  (9, 3, 6),
  (10, 5, 5),
  (11, 6, 1);
UPDATE t8 AS o SET b = b + 1 WHERE o.c > (SELECT min(q.c) FROM t8 AS q WHERE q.a <> o.a);
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 5, 4),
  (2, 1, 6),
  (3, 2, 6),
  (4, 3, 4),
  (5, 6, 2),
  (6, 6, 4),
  (7, 3, NULL),
  (8, 1, NULL),
  (9, 3, 6),
  (10, 5, 5),
  (11, 6, 1);
UPDATE t9 AS o SET b = b + 1 WHERE o.c > (SELECT min(q.c) FROM t9 AS q WHERE q.a <> o.a);
SELECT a, b, c FROM t9 ORDER BY 1;
DELETE FROM t8;
INSERT INTO t8 VALUES
  (1, 4, 4),
  (2, 4, 5),
  (3, 6, 4),
  (4, 6, 2);
DELETE FROM t8 AS o WHERE (SELECT count(*) FROM t8 AS q WHERE q.c < o.c) < 8;
SELECT a, b, c FROM t8 ORDER BY 1;
DELETE FROM t9;
INSERT INTO t9 VALUES
  (1, 4, 4),
  (2, 4, 5),
  (3, 6, 4),
  (4, 6, 2);
DELETE FROM t9 AS o WHERE (SELECT count(*) FROM t9 AS q WHERE q.c < o.c) < 8;
SELECT a, b, c FROM t9 ORDER BY 1;
