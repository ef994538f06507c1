-- Comma, inner and left joins, with conditions and correlated subqueries.
-- Written by generate_corpus.py; change that program, not this file.
CREATE TABLE t3 (k INTEGER, x INTEGER, y VARCHAR(10));
CREATE TABLE t4 (k INTEGER, z INTEGER, w VARCHAR(10));
CREATE TABLE t5 (z INTEGER, v INTEGER);
INSERT INTO t3 VALUES
  (6, 21, 'fig'),
  (2, 24, 'cedar'),
  (3, 4, 'harbor'),
  (4, 29, 'apple'),
  (5, 22, 'apple'),
  (8, 28, 'grape'),
  (8, 27, 'apple'),
  (6, 34, 'bird'),
  (4, 34, 'bird'),
  (3, 39, 'bird'),
  (4, 35, 'grape'),
  (8, 16, 'cedar'),
  (7, 17, 'cedar'),
  (4, 20, 'harbor');
INSERT INTO t4 VALUES
  (2, 5, 'lemon'),
  (5, 1, NULL),
  (5, 1, 'kite'),
  (1, 4, 'harbor'),
  (6, 2, 'juniper'),
  (10, 6, 'fig'),
  (5, 1, 'harbor'),
  (3, 6, 'grape'),
  (6, 3, NULL),
  (3, 5, 'lemon'),
  (1, 3, 'kite'),
  (8, NULL, NULL);
INSERT INTO t5 VALUES
  (9, 3),
  (7, 19),
  (8, 63),
  (3, 80),
  (4, 82),
  (2, 55),
  (5, 32),
  (1, 74);
SELECT t3.k, t3.x, (SELECT count(*) FROM t4 WHERE t4.k = t3.k) FROM t3 ORDER BY 1,2,3;
SELECT t3.k, t3.y, t5.v FROM t3, t4, t5 WHERE t3.k = t4.k AND t4.z = t5.z AND t4.z IS NOT NULL;
SELECT t3.k, t3.x, (SELECT count(*) FROM t4 WHERE t4.k = t3.k) FROM t3;
SELECT t3.k, t3.y FROM t3 LEFT JOIN t4 ON t3.k = t4.k WHERE t4.k IS NULL;
SELECT t3.x, t4.z FROM t3, t4 WHERE t3.k = t4.k AND t3.x > t4.z * 5 ORDER BY 1,2;
SELECT t3.k, t3.y, t4.z FROM t3 INNER JOIN t4 ON t3.k = t4.k WHERE t3.x BETWEEN 10 AND 24;
SELECT s.k, s.n FROM (SELECT k, count(*) AS n FROM t3 GROUP BY k) AS s WHERE s.n > 2;
SELECT t3.k, t3.x, t4.z, t5.v FROM t3 LEFT JOIN t4 ON t3.k = t4.k LEFT JOIN t5 ON t4.z = t5.z WHERE t3.x > 6;
SELECT t3.k, t3.y, t5.v FROM t3, t4, t5 WHERE t3.k = t4.k AND t4.z = t5.z AND t3.x > 21;
SELECT t3.k, t3.x, t4.z, t5.v FROM t3 INNER JOIN t4 ON t3.k = t4.k INNER JOIN t5 ON t4.z = t5.z WHERE t3.y < 'ember';
SELECT t3.x, t3.k, t4.w FROM t3 INNER JOIN t4 ON t3.k = t4.k WHERE t4.z IS NOT NULL;
SELECT t3.k, t3.y FROM t3 LEFT JOIN t4 ON t3.k = t4.k WHERE t4.k IS NULL ORDER BY 1,2;
SELECT t3.x, t4.z FROM t3, t4 WHERE t3.k = t4.k AND t3.x > t4.z * 5;
SELECT s.k, s.n FROM (SELECT k, count(*) AS n FROM t3 GROUP BY k) AS s WHERE s.n > 0 ORDER BY 1,2;
SELECT t3.k, t3.y, t5.v FROM t3, t4, t5 WHERE t3.k = t4.k AND t4.z = t5.z AND t3.x > 6 ORDER BY 1,2,3;
SELECT t3.x, t4.w FROM t3, t4 WHERE t3.k = t4.k AND t3.x BETWEEN 10 AND 31;
SELECT t3.k, t3.y, t4.k, t4.w FROM t3, t4 WHERE t3.k = t4.k AND t4.z IS NOT NULL ORDER BY 1,2,3,4;
SELECT t3.y, t4.z FROM t3 LEFT JOIN t4 ON t3.k = t4.k ORDER BY 1,2;
SELECT t3.x, t4.z FROM t3, t4 WHERE t3.k = t4.k AND t3.x > t4.z * 5 ORDER BY 1,2;
SELECT t3.k, t3.y, t5.v FROM t3, t4, t5 WHERE t3.k = t4.k AND t4.z = t5.z AND t3.x BETWEEN 10 AND 23 ORDER BY 1,2,3;
SELECT t3.x, t4.w, t4.z FROM t3 INNER JOIN t4 ON t3.k = t4.k WHERE t3.x BETWEEN 10 AND 17 ORDER BY 1,2,3;
SELECT t3.k, t3.x, t4.z, t5.v FROM t3 LEFT JOIN t4 ON t3.k = t4.k LEFT JOIN t5 ON t4.z = t5.z WHERE t3.y < 'ember' ORDER BY 1,2,3,4;
SELECT t3.x, t4.w, t4.z FROM t3, t4 WHERE t3.k = t4.k AND t3.y < 'grape' ORDER BY 1,2,3;
SELECT s.k, s.n FROM (SELECT k, count(*) AS n FROM t3 GROUP BY k) AS s WHERE s.n > 2 ORDER BY 1,2;
SELECT t3.k, t3.y, t4.k FROM t3, t4 WHERE t3.y = t4.w;
SELECT t3.y, t4.k, t4.z FROM t3, t4 WHERE t3.k = t4.k AND t4.z IS NOT NULL;
SELECT t3.k, t3.y, t4.w, t4.k FROM t3, t4 WHERE t3.k = t4.k ORDER BY 1,2,3,4;
SELECT t3.k, t3.x, t4.z, t5.v FROM t3 INNER JOIN t4 ON t3.k = t4.k INNER JOIN t5 ON t4.z = t5.z WHERE t3.y < 'cedar';
SELECT t3.k, t3.y, t5.v FROM t3, t4, t5 WHERE t3.k = t4.k AND t4.z = t5.z ORDER BY 1,2,3;
SELECT t3.k, t3.y, t4.k FROM t3, t4 WHERE t3.y = t4.w;
SELECT t3.x, t4.k FROM t3 INNER JOIN t4 ON t3.k = t4.k WHERE t4.z IS NOT NULL;
SELECT t3.k, t4.w FROM t3 INNER JOIN t4 ON t3.k = t4.k WHERE t4.z IS NOT NULL;
SELECT t3.k, t3.x, t4.z, t5.v FROM t3 LEFT JOIN t4 ON t3.k = t4.k LEFT JOIN t5 ON t4.z = t5.z WHERE t4.z IS NOT NULL;
SELECT t3.k, t3.y FROM t3 LEFT JOIN t4 ON t3.k = t4.k WHERE t4.k IS NULL;
SELECT t3.k, t3.x, t4.z, t5.v FROM t3 LEFT JOIN t4 ON t3.k = t4.k LEFT JOIN t5 ON t4.z = t5.z WHERE t3.x BETWEEN 10 AND 29 ORDER BY 1,2,3,4;
SELECT t3.x, t4.z FROM t3, t4 WHERE t3.k = t4.k AND t3.x > t4.z * 5;
SELECT t3.k, t3.y, t5.v FROM t3, t4, t5 WHERE t3.k = t4.k AND t4.z = t5.z AND t3.x BETWEEN 10 AND 26;
SELECT t3.k, t3.x, (SELECT count(*) FROM t4 WHERE t4.k = t3.k) FROM t3 ORDER BY 1,2,3;
SELECT s.k, s.n FROM (SELECT k, count(*) AS n FROM t3 GROUP BY k) AS s WHERE s.n > 2 ORDER BY 1,2;
SELECT t3.k, t3.x, (SELECT count(*) FROM t4 WHERE t4.k = t3.k) FROM t3 ORDER BY 1,2,3;
SELECT t3.y, t4.k, t4.w FROM t3, t4 WHERE t3.k = t4.k AND t3.x BETWEEN 10 AND 33 ORDER BY 1,2,3;
SELECT t3.y, t4.w FROM t3 LEFT JOIN t4 ON t3.k = t4.k ORDER BY 1,2;
SELECT s.k, s.n FROM (SELECT k, count(*) AS n FROM t3 GROUP BY k) AS s WHERE s.n > 1;
SELECT t3.k, t3.x, t4.z, t4.w FROM t3 LEFT JOIN t4 ON t3.k = t4.k;
SELECT t3.k, t3.y, t5.v FROM t3, t4, t5 WHERE t3.k = t4.k AND t4.z = t5.z AND t3.x > 22;
SELECT s.k, s.n FROM (SELECT k, count(*) AS n FROM t3 GROUP BY k) AS s WHERE s.n > 0;
SELECT t3.k, t3.x, (SELECT count(*) FROM t4 WHERE t4.k = t3.k) FROM t3;
SELECT t3.k, t3.y FROM t3 LEFT JOIN t4 ON t3.k = t4.k WHERE t4.k IS NULL ORDER BY 1,2;
SELECT t3.k, t3.y, t5.v FROM t3, t4, t5 WHERE t3.k = t4.k AND t4.z = t5.z AND t3.y < 'fig';
SELECT t3.k, t3.x, t4.z, t5.v FROM t3 LEFT JOIN t4 ON t3.k = t4.k LEFT JOIN t5 ON t4.z = t5.z WHERE t3.x > 38;
SELECT t3.y, count(t4.z) FROM t3 LEFT JOIN t4 ON t3.k = t4.k GROUP BY t3.y ORDER BY 1,2;
SELECT t3.x, t4.z FROM t3, t4 WHERE t3.k = t4.k AND t3.x > t4.z * 5;
SELECT s.k, s.n FROM (SELECT k, count(*) AS n FROM t3 GROUP BY k) AS s WHERE s.n > 1;
SELECT t3.k, t3.x, t4.z, t5.v FROM t3 INNER JOIN t4 ON t3.k = t4.k INNER JOIN t5 ON t4.z = t5.z WHERE t3.x > 37 ORDER BY 1,2,3,4;
SELECT t3.k, t3.y FROM t3 LEFT JOIN t4 ON t3.k = t4.k WHERE t4.k IS NULL;
SELECT t3.k, t3.y FROM t3 LEFT JOIN t4 ON t3.k = t4.k WHERE t4.k IS NULL ORDER BY 1,2;
SELECT t3.y, t3.x, t4.w FROM t3, t4 WHERE t3.k = t4.k AND t3.y < 'grape' ORDER BY 1,2,3;
SELECT t3.k, t3.y FROM t3 LEFT JOIN t4 ON t3.k = t4.k WHERE t4.k IS NULL ORDER BY 1,2;
SELECT t3.k, t3.x, t4.z, t5.v FROM t3 LEFT JOIN t4 ON t3.k = t4.k LEFT JOIN t5 ON t4.z = t5.z;
SELECT s.k, s.n FROM (SELECT k, count(*) AS n FROM t3 GROUP BY k) AS s WHERE s.n > 1;
SELECT t3.x, t4.w FROM t3, t4 WHERE t3.k = t4.k AND t4.z IS NOT NULL ORDER BY 1,2;
SELECT t3.k, t4.k, t4.w FROM t3, t4 WHERE t3.k = t4.k AND t3.x > 31;
SELECT s.k, s.n FROM (SELECT k, count(*) AS n FROM t3 GROUP BY k) AS s WHERE s.n > 0;
SELECT t3.k, t3.y, t4.w FROM t3 LEFT JOIN t4 ON t3.k = t4.k AND t4.z > 4;
SELECT t3.k, t3.x, (SELECT count(*) FROM t4 WHERE t4.k = t3.k) FROM t3;
SELECT t3.k, t3.y FROM t3 LEFT JOIN t4 ON t3.k = t4.k WHERE t4.k IS NULL ORDER BY 1,2;
SELECT t3.k, t3.y, t4.k FROM t3, t4 WHERE t3.y = t4.w;
SELECT t3.k, t3.x, t4.z, t5.v FROM t3 LEFT JOIN t4 ON t3.k = t4.k LEFT JOIN t5 ON t4.z = t5.z WHERE t3.y < 'grape' ORDER BY 1,2,3,4;
SELECT t3.y, count(t4.z) FROM t3 LEFT JOIN t4 ON t3.k = t4.k GROUP BY t3.y;
SELECT t3.k, t3.x, t4.z, t5.v FROM t3 INNER JOIN t4 ON t3.k = t4.k INNER JOIN t5 ON t4.z = t5.z WHERE t4.z IS NOT NULL ORDER BY 1,2,3,4;
SELECT t3.k, t3.x, t4.z, t5.v FROM t3 INNER JOIN t4 ON t3.k = t4.k INNER JOIN t5 ON t4.z = t5.z WHERE t3.x BETWEEN 10 AND 33 ORDER BY 1,2,3,4;
SELECT t3.y, t4.z, t4.k FROM t3 LEFT JOIN t4 ON t3.k = t4.k AND t4.z > 4 ORDER BY 1,2,3;
SELECT t3.k, t3.y, t4.k FROM t3, t4 WHERE t3.y = t4.w ORDER BY 1,2,3;
SELECT t3.k, t3.x, t4.z, t5.v FROM t3 LEFT JOIN t4 ON t3.k = t4.k LEFT JOIN t5 ON t4.z = t5.z WHERE t3.x > 39 ORDER BY 1,2,3,4;
SELECT t3.k, t3.x, t4.z, t5.v FROM t3 LEFT JOIN t4 ON t3.k = t4.k LEFT JOIN t5 ON t4.z = t5.z;
SELECT t3.k, t3.x FROM t3 WHERE t3.x > (SELECT min(z) FROM t4 WHERE t4.k = t3.k) ORDER BY 1,2;
SELECT t3.k, t3.x, t4.z, t5.v FROM t3 INNER JOIN t4 ON t3.k = t4.k INNER JOIN t5 ON t4.z = t5.z WHERE t3.x > 36 ORDER BY 1,2,3,4;
SELECT t3.k, t3.x, t4.k FROM t3, t4 WHERE t3.k = t4.k AND t3.x > 20;
SELECT s.k, s.n FROM (SELECT k, count(*) AS n FROM t3 GROUP BY k) AS s WHERE s.n > 0;
SELECT t3.k, t3.x, t4.z, t5.v FROM t3 INNER JOIN t4 ON t3.k = t4.k INNER JOIN t5 ON t4.z = t5.z WHERE t3.x > 15;
SELECT t3.k, t3.x, t4.z, t5.v FROM t3 LEFT JOIN t4 ON t3.k = t4.k LEFT JOIN t5 ON t4.z = t5.z;
SELECT t3.k, t3.y FROM t3 LEFT JOIN t4 ON t3.k = t4.k WHERE t4.k IS NULL ORDER BY 1,2;
SELECT t3.x, t4.z, t4.w FROM t3, t4 WHERE t3.k = t4.k AND t3.x > 4 ORDER BY 1,2,3;
SELECT t3.k, t3.x FROM t3 WHERE t3.x > (SELECT min(z) FROM t4 WHERE t4.k = t3.k) ORDER BY 1,2;
SELECT t3.k, t3.y, t4.k FROM t3, t4 WHERE t3.y = t4.w ORDER BY 1,2,3;
SELECT t3.k, t3.y FROM t3 LEFT JOIN t4 ON t3.k = t4.k WHERE t4.k IS NULL;
SELECT t3.x, t4.w FROM t3 INNER JOIN t4 ON t3.k = t4.k WHERE t4.z IS NOT NULL ORDER BY 1,2;
SELECT s.k, s.n FROM (SELECT k, count(*) AS n FROM t3 GROUP BY k) AS s WHERE s.n > 2 ORDER BY 1,2;
SELECT s.k, s.n FROM (SELECT k, count(*) AS n FROM t3 GROUP BY k) AS s WHERE s.n > 0;
SELECT t3.k, t3.x, t4.z, t5.v FROM t3 INNER JOIN t4 ON t3.k = t4.k INNER JOIN t5 ON t4.z = t5.z WHERE t3.y < 'delta';
