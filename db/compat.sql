-- Compatibility objects: what the system reads from the Oracle data dictionary, over
-- PostgreSQL's catalogues, and orafce's packages (dual, dbms_output, dbms_random, ...).
-- Run as the superuser in the application database; :owner names the schema owner.
CREATE EXTENSION IF NOT EXISTS orafce;

CREATE SCHEMA IF NOT EXISTS :"owner" AUTHORIZATION :"owner";
CREATE SCHEMA IF NOT EXISTS tovek_compat;
GRANT USAGE ON SCHEMA tovek_compat TO PUBLIC;

-- The owner finds its own objects first, then the dictionary views, then orafce's.
ALTER ROLE :"owner" IN DATABASE :"db" SET search_path = "$user", tovek_compat, oracle, public;

-- Sessions of the whole server, with user names in upper case as Oracle shows them.
-- The server keeps one snapshot of its session list per transaction; Oracle's view is always
-- current, and callers ask again inside one transaction (close the other sessions, retry), so
-- the list is read through a function that drops the snapshot first.
CREATE OR REPLACE FUNCTION tovek_compat.current_sessions()
RETURNS SETOF pg_stat_activity LANGUAGE plpgsql VOLATILE AS $$
BEGIN
  PERFORM pg_stat_clear_snapshot();
  RETURN QUERY SELECT * FROM pg_stat_activity;
END;
$$;
GRANT EXECUTE ON FUNCTION tovek_compat.current_sessions() TO PUBLIC;

CREATE OR REPLACE VIEW tovek_compat."v$session" AS
SELECT a.pid AS sid,
       upper(a.usename::text) AS username,
       CASE WHEN a.state = 'active' THEN 'ACTIVE' ELSE 'INACTIVE' END AS status,
       a.application_name AS program,
       a.client_hostname AS machine,
       a.datname::text AS service_name,
       a.backend_start AS logon_time
FROM tovek_compat.current_sessions() a
WHERE a.backend_type = 'client backend';
GRANT SELECT ON tovek_compat."v$session" TO PUBLIC;

-- Objects of the logon user's own schema (the schema named after the user), upper-case names.
CREATE OR REPLACE VIEW tovek_compat.user_objects AS
SELECT upper(c.relname::text) AS object_name,
       CASE c.relkind
         WHEN 'r' THEN 'TABLE' WHEN 'p' THEN 'TABLE' WHEN 'v' THEN 'VIEW'
         WHEN 'm' THEN 'MATERIALIZED VIEW' WHEN 'i' THEN 'INDEX' WHEN 'I' THEN 'INDEX'
         WHEN 'S' THEN 'SEQUENCE' WHEN 'f' THEN 'TABLE' ELSE 'TABLE'
       END::text AS object_type,
       c.oid::bigint AS object_id,
       'VALID'::text AS status
FROM pg_class c
JOIN pg_namespace n ON n.oid = c.relnamespace
WHERE n.nspname = current_user AND c.relkind IN ('r', 'p', 'v', 'm', 'i', 'I', 'S', 'f')
UNION ALL
SELECT upper(p.proname::text),
       CASE p.prokind WHEN 'p' THEN 'PROCEDURE' ELSE 'FUNCTION' END::text,
       p.oid::bigint,
       'VALID'::text
FROM pg_proc p
JOIN pg_namespace n ON n.oid = p.pronamespace
WHERE n.nspname = current_user
UNION ALL
SELECT upper(t.tgname::text), 'TRIGGER'::text, t.oid::bigint, 'VALID'::text
FROM pg_trigger t
JOIN pg_class c ON c.oid = t.tgrelid
JOIN pg_namespace n ON n.oid = c.relnamespace
WHERE n.nspname = current_user AND NOT t.tgisinternal
UNION ALL
SELECT upper(ty.typname::text), 'TYPE'::text, ty.oid::bigint, 'VALID'::text
FROM pg_type ty
JOIN pg_namespace n ON n.oid = ty.typnamespace
WHERE n.nspname = current_user AND ty.typtype IN ('c', 'e', 'd')
  AND NOT EXISTS (SELECT 1 FROM pg_class c WHERE c.oid = ty.typrelid AND c.relkind <> 'c');
GRANT SELECT ON tovek_compat.user_objects TO PUBLIC;

-- Roles granted to the logon user, directly or through other roles, upper-case as Oracle
-- shows them (the server's own pg_ roles are not grants of the application).
CREATE OR REPLACE VIEW tovek_compat.session_roles AS
SELECT upper(r.rolname::text) AS role
FROM pg_roles r
WHERE r.rolname <> current_user AND r.rolname NOT LIKE 'pg\_%'
  AND pg_has_role(current_user, r.oid, 'member');
GRANT SELECT ON tovek_compat.session_roles TO PUBLIC;

-- An error numbered by the program (-20000 to -20999), as PL/SQL raises it: the message carries
-- "ORA-nnnnn: ", which the client layer reads back as the error's own number.
CREATE OR REPLACE FUNCTION tovek_compat.raise_application_error(
  num integer, msg text, keeperrorstack boolean DEFAULT false)
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  IF num IS NULL OR num NOT BETWEEN -20999 AND -20000 THEN
    RAISE EXCEPTION USING ERRCODE = 'P0001', MESSAGE = format(
      'ORA-21000: error number argument to raise_application_error of %s is out of range', num);
  END IF;
  RAISE EXCEPTION USING ERRCODE = 'P0001', MESSAGE = format('ORA-%s: %s', -num, msg);
END;
$$;
GRANT EXECUTE ON FUNCTION tovek_compat.raise_application_error(integer, text, boolean) TO PUBLIC;

-- Nothing here runs on its own: no event trigger, no trigger, no background job. A database set
-- up by an earlier version still has the event trigger that asked the client layer for a commit
-- after every DDL (it scanned pg_locks and took a session lock for each DDL of any client, and
-- nothing reads it any more): it goes, with its function.
DROP EVENT TRIGGER IF EXISTS tovek_ddl_requests_commit;
DROP FUNCTION IF EXISTS tovek_compat.ddl_requests_commit();
