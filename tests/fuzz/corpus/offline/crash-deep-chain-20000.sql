-- base: seed-minimal.db
-- A backup whose tree is one chain 20,000 levels deep under the Inbox.
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
INSERT INTO tasks (uuid, title, created_at, updated_at) SELECT 'chain-' || i, 'level ' || i, 1797555660000, 1797555660000 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, sort_order, created_at, updated_at)
SELECT 'chain-' || i, 'chain-' || i, 'HOAKpc239mHbmA6NY4VT-',
       CASE WHEN i = 1 THEN 'HOAKpc239mHbmA6NY4VT-' ELSE 'chain-' || (i - 1) END, i, 0, 1797555660000, 0 FROM n;
