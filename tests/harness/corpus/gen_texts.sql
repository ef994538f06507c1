-- Texts: comparisons, LIKE, IN, BETWEEN, LENGTH, CASE, ordering and TOP.
-- Written by generate_corpus.py; change that program, not this file.
CREATE TABLE t2 (k INTEGER, s VARCHAR(30), t VARCHAR(30), n INTEGER);
INSERT INTO t2 VALUES
  (1, 'apple harbor', NULL, 28),
  (2, 'river', 'fig grape', 31),
  (3, 'grape', 'iris 43', 42),
  (4, 'grape 57', 'river9', NULL),
  (5, 'ember', 'tulip 29', 8),
  (6, 'pear8', 'pear9', 20),
  (7, 'stone0', 'olive 48', 0),
  (8, 'apple4', 'tulip 91', 24),
  (9, 'ember4', NULL, 37),
  (10, 'north', NULL, 14),
  (11, 'juniper grape', NULL, 2),
  (12, 'north lemon', NULL, 7),
  (13, 'harbor 37', 'stone 70', 36),
  (14, 'cedar 54', NULL, 20),
  (15, 'ember', 'fig 61', 42),
  (16, 'lemon iris', 'cedar2', 20),
  (17, 'iris', NULL, 38),
  (18, 'tulip5', 'maple 31', 18),
  (19, 'olive delta', 'delta maple', 47),
  (20, 'apple5', 'olive juniper', 5),
  (21, 'cedar2', 'maple', 49),
  (22, 'stone', 'river stone', 41),
  (23, 'kite 55', 'pear', 35),
  (24, 'cedar 96', NULL, 29),
  (25, 'fig', NULL, NULL),
  (26, 'north 89', 'harbor bird', NULL),
  (27, 'bird 26', 'pear 6', 49),
  (28, 'stone quartz', 'delta fig', 4),
  (29, 'north', NULL, 28),
  (30, 'lemon', 'grape stone', 37),
  (31, 'harbor', 'bird7', 41),
  (32, 'ember2', 'bird 58', 33),
  (33, 'pear 5', 'cedar', 5),
  (34, 'tulip fig', NULL, 48),
  (35, 'pear tulip', 'quartz 54', 36),
  (36, 'stone tulip', NULL, 20),
  (37, 'iris4', 'river', 6),
  (38, 'cedar', 'river 44', 25),
  (39, 'juniper', 'pear7', 26),
  (40, 'delta 22', NULL, 16);
SELECT t, count(*), max(n), min(s) FROM t2 GROUP BY t ORDER BY 1;
SELECT DISTINCT t FROM t2 ORDER BY 1;
SELECT max(t), min(t), max(s), min(s), count(t) FROM t2 ORDER BY 1;
SELECT n, count(*) FROM t2 WHERE n IS NOT NULL GROUP BY n HAVING count(*) > 1 ORDER BY 1;
SELECT CASE WHEN s < t THEN s ELSE t END FROM t2 ORDER BY 1;
SELECT TOP 2 k, CASE WHEN n > 25 THEN 'high' WHEN n > 10 THEN 'mid' ELSE 'low' END, s || ' ' || k FROM t2 WHERE s NOT LIKE '%k%' OR s > t ORDER BY 1;
SELECT length(s) FROM t2 WHERE s IN (SELECT x.s FROM t2 AS x WHERE x.n > 20) AND s > t;
SELECT CASE WHEN n > 25 THEN 'high' WHEN n > 10 THEN 'mid' ELSE 'low' END, n FROM t2 WHERE s IN (SELECT x.s FROM t2 AS x WHERE x.n > 13) AND s < t;
SELECT t, CASE WHEN s < t THEN s ELSE t END, n FROM t2;
SELECT s, s || ' ' || k FROM t2;
SELECT CASE WHEN n > 25 THEN 'high' WHEN n > 10 THEN 'mid' ELSE 'low' END FROM t2 WHERE length(s) > 11 AND t IN ('harbor ember', 'stone delta', 'cedar pear', 'iris4') ORDER BY 1;
SELECT length(s) FROM t2 WHERE t LIKE '_li%';
SELECT n FROM t2 WHERE t IN ('olive', 'apple 72', 'pear 23', 'river');
SELECT s || ' ' || k FROM t2 WHERE s IN (SELECT x.s FROM t2 AS x WHERE x.n > 21);
SELECT t FROM t2 WHERE t LIKE '%ra%';
SELECT CASE WHEN s < t THEN s ELSE t END, s || ' ' || k, length(s) FROM t2 WHERE length(s) > 7;
SELECT k, s FROM t2 WHERE s > t OR n >= 45;
SELECT CASE WHEN n > 25 THEN 'high' WHEN n > 10 THEN 'mid' ELSE 'low' END, CASE WHEN s < t THEN s ELSE t END FROM t2;
SELECT length(s), s || ' ' || k FROM t2 WHERE n > 12 AND s IN (SELECT x.s FROM t2 AS x WHERE x.n > 20);
SELECT s || ' ' || k, trim(s) FROM t2 WHERE s NOT LIKE '%d%' AND n > 39;
SELECT s || ' ' || k FROM t2 WHERE t >= 'ember' AND t > 'stone';
SELECT TOP 2 k, length(s) FROM t2 ORDER BY 1;
SELECT length(s) FROM t2 WHERE t >= 'maple' OR n >= 21;
SELECT s, n FROM t2 WHERE s LIKE '%ed%';
SELECT upper(s), length(s) FROM t2 WHERE s <= t OR s IN ('stone 34', 'juniper cedar', 'olive harbor', 'tulip fig');
SELECT (SELECT count(*) FROM t2 AS x WHERE x.s < o.s), k, length(s) FROM t2 AS o WHERE s LIKE 'le%' OR s LIKE 'i%';
SELECT t, trim(s) FROM t2 WHERE s IN ('tulip9', 'pear7', 'kite 96', 'lemon iris') AND s IN ('bird grape', 'cedar', 'ember kite', 'lemon') ORDER BY 1,2;
SELECT t FROM t2 WHERE s BETWEEN 'north' AND 'quartz' OR s IN ('tulip3', 'iris', 'fig 25', 'ember2') ORDER BY 1;
SELECT CASE WHEN s < t THEN s ELSE t END, length(s), t FROM t2 WHERE s IN (SELECT x.s FROM t2 AS x WHERE x.n > 30) AND s >= 'stone';
SELECT s, CASE WHEN s < t THEN s ELSE t END, length(s) FROM t2 ORDER BY 1,2,3;
SELECT CASE WHEN s < t THEN s ELSE t END, upper(s) FROM t2 WHERE s LIKE 'ha%' OR s IN ('maple juniper', 'quartz', 'maple4', 'grape');
SELECT upper(s), CASE WHEN s < t THEN s ELSE t END, (SELECT count(*) FROM t2 AS x WHERE x.s < o.s) FROM t2 AS o WHERE n <= 9;
SELECT trim(s), (SELECT count(*) FROM t2 AS x WHERE x.s < o.s) FROM t2 AS o ORDER BY 1,2;
SELECT (SELECT count(*) FROM t2 AS x WHERE x.s < o.s), t, CASE WHEN n > 25 THEN 'high' WHEN n > 10 THEN 'mid' ELSE 'low' END FROM t2 AS o WHERE s <= 'ember' AND s IN ('olive', 'juniper 60', 'stone', 'cedar2');
SELECT s || ' ' || k, k FROM t2 WHERE s LIKE '_ig%' AND s IN ('delta fig', 'kite 73', 'north8', 'north');
SELECT s || ' ' || k, trim(s) FROM t2;
SELECT (SELECT count(*) FROM t2 AS x WHERE x.s < o.s) FROM t2 AS o;
SELECT s, n, CASE WHEN s < t THEN s ELSE t END FROM t2 WHERE s IN (SELECT x.s FROM t2 AS x WHERE x.n > 36) AND s < t ORDER BY 1,2,3;
SELECT CASE WHEN n > 25 THEN 'high' WHEN n > 10 THEN 'mid' ELSE 'low' END, k, trim(s) FROM t2 ORDER BY 1,2,3;
SELECT s || ' ' || k FROM t2 WHERE s BETWEEN 'cedar' AND 'ember' OR t IS NULL ORDER BY 1;
SELECT upper(s), k FROM t2;
SELECT trim(s) FROM t2 WHERE s BETWEEN 'cedar' AND 'north' OR s IN (SELECT x.s FROM t2 AS x WHERE x.n > 37);
SELECT trim(s) FROM t2 WHERE t BETWEEN 'lemon' AND 'olive' AND s < t;
SELECT s, k FROM t2 ORDER BY 1,2;
SELECT s || ' ' || k FROM t2 ORDER BY 1;
SELECT s, trim(s) FROM t2;
SELECT upper(s) FROM t2 WHERE s < 'iris';
SELECT upper(s), CASE WHEN n > 25 THEN 'high' WHEN n > 10 THEN 'mid' ELSE 'low' END FROM t2;
SELECT n, s, length(s) FROM t2 ORDER BY 1,2,3;
SELECT length(s), trim(s) FROM t2 WHERE s IN ('quartz 65', 'bird 15', 'kite maple', 'juniper grape') AND s IN (SELECT x.s FROM t2 AS x WHERE x.n > 14) ORDER BY 1,2;
SELECT upper(s) FROM t2 WHERE t IN ('ember2', 'delta1', 'tulip', 'olive delta') AND length(s) < 6;
SELECT TOP 5 length(s), k, n FROM t2 WHERE s IN ('bird 20', 'juniper apple', 'delta maple', 'cedar2') AND s IN ('maple', 'pear', 'maple harbor', 'lemon') ORDER BY 2;
SELECT length(s), (SELECT count(*) FROM t2 AS x WHERE x.s < o.s) FROM t2 AS o WHERE s LIKE 'lem%' OR n > 5;
SELECT (SELECT count(*) FROM t2 AS x WHERE x.s < o.s), s FROM t2 AS o WHERE n <= 45 OR s >= 'lemon' ORDER BY 1,2;
SELECT s || ' ' || k, s FROM t2;
SELECT s, k FROM t2 ORDER BY 1,2;
SELECT t FROM t2 WHERE s LIKE 'l%' OR s LIKE '_el%';
SELECT (SELECT count(*) FROM t2 AS x WHERE x.s < o.s), s || ' ' || k, upper(s) FROM t2 AS o ORDER BY 1,2;
SELECT k FROM t2 ORDER BY 1;
SELECT length(s), (SELECT count(*) FROM t2 AS x WHERE x.s < o.s) FROM t2 AS o;
SELECT (SELECT count(*) FROM t2 AS x WHERE x.s < o.s), upper(s), CASE WHEN n > 25 THEN 'high' WHEN n > 10 THEN 'mid' ELSE 'low' END FROM t2 AS o;
SELECT k, CASE WHEN s < t THEN s ELSE t END, n FROM t2;
SELECT CASE WHEN s < t THEN s ELSE t END, t FROM t2 WHERE s IN ('apple', 'grape', 'river', 'juniper') OR s LIKE 'ma%';
SELECT upper(s), s, k FROM t2 WHERE s IN (SELECT x.s FROM t2 AS x WHERE x.n > 27) OR s LIKE 'n%';
SELECT t FROM t2 WHERE s LIKE '_li%';
SELECT k FROM t2 WHERE s BETWEEN 'apple' AND 'harbor' OR s LIKE '%or%';
SELECT TOP 5 (SELECT count(*) FROM t2 AS x WHERE x.s < o.s), k FROM t2 AS o WHERE t >= 'iris' AND s LIKE '%ua%' ORDER BY 2;
SELECT CASE WHEN n > 25 THEN 'high' WHEN n > 10 THEN 'mid' ELSE 'low' END FROM t2 WHERE n <= 43 ORDER BY 1;
SELECT s, CASE WHEN n > 25 THEN 'high' WHEN n > 10 THEN 'mid' ELSE 'low' END FROM t2 WHERE n < 1 AND t > 'bird';
SELECT length(s), n, CASE WHEN n > 25 THEN 'high' WHEN n > 10 THEN 'mid' ELSE 'low' END FROM t2 WHERE length(s) = 7 OR s NOT LIKE '%o%';
SELECT t, s FROM t2 WHERE s IN ('tulip', 'stone 7', 'river tulip', 'river') AND length(s) = 10 ORDER BY 1,2;
SELECT s, n FROM t2 ORDER BY 1,2;
SELECT trim(s), length(s), s FROM t2 WHERE s IN (SELECT x.s FROM t2 AS x WHERE x.n > 18) AND s BETWEEN 'ember' AND 'lemon';
SELECT t, CASE WHEN s < t THEN s ELSE t END FROM t2 WHERE s IN ('olive cedar', 'apple', 'tulip', 'north lemon');
SELECT s || ' ' || k FROM t2 WHERE s >= 'iris';
SELECT CASE WHEN s < t THEN s ELSE t END, t, upper(s) FROM t2 WHERE s <= t;
SELECT length(s) FROM t2 WHERE s LIKE '_un%' ORDER BY 1;
SELECT length(s) FROM t2;
SELECT n FROM t2;
SELECT upper(s) FROM t2;
SELECT s FROM t2 WHERE s NOT LIKE '%r%' AND s LIKE '%ar%' ORDER BY 1;
SELECT (SELECT count(*) FROM t2 AS x WHERE x.s < o.s) FROM t2 AS o ORDER BY 1;
SELECT trim(s), length(s) FROM t2 WHERE s < t AND s IN ('bird', 'ember2', 'tulip', 'fig');
SELECT CASE WHEN s < t THEN s ELSE t END, s || ' ' || k, n FROM t2 WHERE s IN (SELECT x.s FROM t2 AS x WHERE x.n > 11) ORDER BY 1,2,3;
SELECT trim(s) FROM t2 WHERE s BETWEEN 'grape' AND 'river' AND s IN ('ember pear', 'bird pear', 'harbor', 'olive delta') ORDER BY 1;
SELECT CASE WHEN n > 25 THEN 'high' WHEN n > 10 THEN 'mid' ELSE 'low' END FROM t2 WHERE length(s) > 5;
SELECT trim(s), k, CASE WHEN n > 25 THEN 'high' WHEN n > 10 THEN 'mid' ELSE 'low' END FROM t2 WHERE s IN ('harbor', 'ember 61', 'stone1', 'cedar2') OR s IN (SELECT x.s FROM t2 AS x WHERE x.n > 23);
SELECT length(s), k FROM t2 WHERE s LIKE '_to%' AND t LIKE 'j%' ORDER BY 1,2;
SELECT t, length(s) FROM t2;
SELECT s || ' ' || k, upper(s), t FROM t2;
SELECT k, upper(s), t FROM t2;
SELECT trim(s), t FROM t2;
SELECT length(s) FROM t2;
SELECT k, CASE WHEN s < t THEN s ELSE t END, (SELECT count(*) FROM t2 AS x WHERE x.s < o.s) FROM t2 AS o;
