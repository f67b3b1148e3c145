-- base: seed-minimal.db
-- A chain of 20 levels whose ids are too long to sit inside a string object, so that a check
-- holding views into a reused string reads freed memory.
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)
INSERT INTO tasks (uuid, title, created_at, updated_at)
SELECT printf('long-chain-uuid-%08d', i), 'level ' || i, 1797555660000, 1797555660000 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)
INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, sort_order, created_at, updated_at)
SELECT printf('long-chain-uuid-%08d', i), printf('long-chain-uuid-%08d', i), 'HOAKpc239mHbmA6NY4VT-',
       CASE WHEN i = 1 THEN 'HOAKpc239mHbmA6NY4VT-' ELSE printf('long-chain-uuid-%08d', i - 1) END, i, 0,
       1797555660000, 0 FROM n;
