-- Application tables and routines of the schema owner that the system reads and calls.
-- Run as the superuser in the application database; :owner names the schema owner, who
-- owns everything created here.
SET ROLE :"owner";
SET search_path = :"owner", tovek_compat, oracle, public;

CREATE TABLE IF NOT EXISTS dict_setting (
  setting_id    varchar(100) PRIMARY KEY,
  setting_value varchar(4000)
);

-- The message table of the application's session: texts that replace the server's message
-- of a constraint violation. A row applies to the constraint it names (any case); actiontype
-- narrows it to the failed statement (I insert, U update, D delete; null: any), parent_child a
-- foreign key to the side it was violated from (P: a parent row still has children, C: a child
-- row has no parent; null: either). The most specific row wins.
CREATE TABLE IF NOT EXISTS dict_messages (
  constraint_name varchar(128) NOT NULL,
  actiontype      char(1) CHECK (actiontype IN ('I', 'U', 'D')),
  parent_child    char(1) CHECK (parent_child IN ('P', 'C')),
  errormessage    varchar(2000) NOT NULL,
  CONSTRAINT dict_messages_uk UNIQUE NULLS NOT DISTINCT (constraint_name, actiontype, parent_child)
);

-- One row per window and user: how often and when last it was used.
CREATE TABLE IF NOT EXISTS usage_stats (
  form_name  varchar(100) NOT NULL,
  user_name  varchar(100) NOT NULL DEFAULT upper(session_user::text),
  use_count  integer NOT NULL DEFAULT 0,
  last_used  timestamp(0) NOT NULL DEFAULT localtimestamp(0),
  PRIMARY KEY (form_name, user_name)
);

CREATE OR REPLACE PROCEDURE usage_stats_upsert(i_form_name varchar)
LANGUAGE sql AS $$
  INSERT INTO usage_stats AS s (form_name, user_name, use_count, last_used)
  VALUES (upper(i_form_name), upper(session_user::text), 1, localtimestamp(0))
  ON CONFLICT (form_name, user_name)
  DO UPDATE SET use_count = s.use_count + 1, last_used = excluded.last_used;
$$;

-- Global preferences: the administrator of an application writes them for every user. The
-- schema owner may call it; others only when granted (the client also checks for the role
-- "um_<application>_admin" before it offers the call).
CREATE SCHEMA IF NOT EXISTS pck_admin;
CREATE OR REPLACE PROCEDURE pck_admin.change_global_preferences(i_setting_id text,
                                                                i_setting_value text)
LANGUAGE sql AS $$
  INSERT INTO dict_setting AS d (setting_id, setting_value)
  VALUES (upper(i_setting_id), i_setting_value)
  ON CONFLICT (setting_id) DO UPDATE SET setting_value = excluded.setting_value;
$$;
REVOKE EXECUTE ON PROCEDURE pck_admin.change_global_preferences(text, text) FROM PUBLIC;

-- Deferred checking of one constraint of the session's transaction; the name is quoted as an
-- identifier, so it cannot change the statement.
CREATE OR REPLACE PROCEDURE set_constraint_deferred(i_constraint_name text)
LANGUAGE plpgsql AS $$
BEGIN
  EXECUTE format('SET CONSTRAINTS %I DEFERRED', lower(i_constraint_name));
END;
$$;
CREATE OR REPLACE PROCEDURE set_constraint_immediate(i_constraint_name text)
LANGUAGE plpgsql AS $$
BEGIN
  EXECUTE format('SET CONSTRAINTS %I IMMEDIATE', lower(i_constraint_name));
END;
$$;

RESET ROLE;
